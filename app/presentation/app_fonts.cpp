#include "presentation/app_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QResource>

#include "core/log/log_service.h"

namespace kestova {

namespace {

// The font file's bytes. The fonts are stored uncompressed in the program, so the database can
// read them in place: a copy would hold a mebibyte of heap for the program's life, while in
// place only the pages the text engine touches become resident.
QByteArray fontData(const QString& path) {
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qsizetype(resource.size()));
    }
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

void registerBundledFonts() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    const QDir fonts(QStringLiteral(":/Kestova/fonts"));
    for (const QString& file : fonts.entryList({QStringLiteral("*.ttf")}, QDir::Files)) {
        if (QFontDatabase::addApplicationFontFromData(fontData(fonts.filePath(file))) < 0) {
            logger().warning(QStringLiteral("Font not loaded: ") + file);
        }
    }
}

}  // namespace kestova
