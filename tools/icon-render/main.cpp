// Renders the application icon's SVG into the PNG sizes the desktop uses and into the Windows
// .ico (PNG-compressed entries, read by Windows Vista and later).
//
//   kestova-icon-render <icon.svg> <output folder>
//
// writes kestova-vps-<size>.png for every size below and kestova-vps.ico. Run through
// scripts/render-icons.sh; the results are committed.
#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace {

// Every size here gets its own PNG file, but only sizes also listed in icoSizes go into the icon.
// So 512 is written as a PNG and left out of the .ico, whose directory stores a side length in one
// byte.
constexpr int pngSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
constexpr int icoSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Scales the whole SVG into a size-by-size square on a transparent, premultiplied ARGB canvas with
// antialiasing, then encodes the image as PNG in memory. The same bytes are written to disk and
// also embedded in the .ico.
QByteArray renderPng(QSvgRenderer& renderer, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // The painter must end before the image is saved, so that all drawing has reached the image.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ICO header fields are little-endian whatever the host's byte order, so each value is converted
// before it is appended.
void put16(QByteArray& out, quint16 value) {
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void put32(QByteArray& out, quint32 value) {
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// ICONDIR, one ICONDIRENTRY per image, then the images.
QByteArray icoOf(const QList<QPair<int, QByteArray>>& images) {
    QByteArray out;
    // The ICONDIR header holds a reserved 0, the type 1 (icon) and the image count.
    put16(out, 0);
    put16(out, 1);
    put16(out, quint16(images.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image. For example,
    // 7 images give 6 + 7 * 16 = 118.
    quint32 offset = quint32(6 + 16 * images.size());
    for (const auto& [size, png] : images) {
        out.append(char(size >= 256 ? 0 : size));  // 0 stands for 256
        out.append(char(size >= 256 ? 0 : size));
        // Colour count 0 and reserved byte 0.
        out.append(char(0));  // no palette
        out.append(char(0));
        put16(out, 1);   // planes
        put16(out, 32);  // bits per pixel
        put32(out, quint32(png.size()));
        put32(out, offset);
        // Each image starts where the previous one ends. If the first PNG at 118 is 900 bytes
        // long, the second starts at 1018.
        offset += quint32(png.size());
    }
    // The images are appended in the same order as their entries, which keeps the computed offsets
    // correct.
    for (const auto& image : images) out.append(image.second);
    return out;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: kestova-icon-render <icon.svg> <output folder>\n");
        return 64;
    }
    QSvgRenderer renderer(arguments.at(1));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QString folder = arguments.at(2);
    QList<QPair<int, QByteArray>> icoImages;
    for (int size : pngSizes) {
        const QByteArray png = renderPng(renderer, size);
        if (!writeFile(QStringLiteral("%1/kestova-vps-%2.png").arg(folder).arg(size), png))
            return 1;
        // A size is collected for the .ico only if it appears in icoSizes.
        if (std::find(std::begin(icoSizes), std::end(icoSizes), size) != std::end(icoSizes)) {
            icoImages.append({size, png});
        }
    }
    // The .ico is written last. A failed PNG write returns early, so no icon is produced from a
    // partial set.
    return writeFile(folder + QStringLiteral("/kestova-vps.ico"), icoOf(icoImages)) ? 0 : 1;
}
