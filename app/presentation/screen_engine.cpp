#include "presentation/screen_engine.h"

#include <QQmlEngine>
#include <QQuickStyle>

#include "presentation/app_fonts.h"
#include "presentation/widgets/asset_image_provider.h"

namespace kestova {

void useScreenStyle() {
    if (QQuickStyle::name() != QStringLiteral("Basic"))
        QQuickStyle::setStyle(QStringLiteral("Basic"));
}

void prepareScreenEngine(QQmlEngine& engine) {
    registerBundledFonts();
    // The module's qmldir lies at the root of the resources: with it the engine finds the
    // screens in every folder of the module, not only beside the file that names them.
    engine.addImportPath(QStringLiteral("qrc:/"));
    AssetImageProvider::install(&engine);
}

}  // namespace kestova
