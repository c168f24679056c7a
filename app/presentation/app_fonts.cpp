#include "presentation/app_fonts.h"

#include <QDir>
#include <QFontDatabase>

#include "core/log/log_service.h"

namespace kestova {

void registerBundledFonts() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const QDir fonts(QStringLiteral(":/Kestova/fonts"));
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        if (QFontDatabase::addApplicationFont(fonts.filePath(file)) < 0) {
            logger().warning(QStringLiteral("Font not loaded: ") + file);
        }
    }
}

}  // namespace kestova
