/*
 * Renders a bundled SVG into a fresh premultiplied ARGB image for each request. The id is split
 * into a path and a query, the path is checked, the drawing is sized, optionally clipped to a
 * circle, and then optionally recoloured. A refused path or an unreadable file gives an empty
 * image.
 */
#include "presentation/widgets/asset_image_provider.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <QSvgRenderer>
#include <QUrl>
#include <QUrlQuery>

namespace kestova {

namespace {
constexpr int defaultSide = 64;
}

AssetImageProvider::AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage AssetImageProvider::requestImage(const QString& id, QSize* size,
                                        const QSize& requestedSize) {
    // With no '?', indexOf gives -1, left(-1) returns the whole id and the query stays empty.
    const qsizetype queryStart = id.indexOf(u'?');
    const QString path = id.left(queryStart);
    const QUrlQuery query(queryStart < 0 ? QString() : id.mid(queryStart + 1));
    QImage image;
    // Relative paths below assets/ only: nothing else inside or outside the program.
    if (!path.startsWith(QLatin1String("assets/")) || path.contains(QLatin1String(".."))) {
        return image;
    }
    QSvgRenderer renderer(QStringLiteral(":/Kestova/") + path);
    if (!renderer.isValid()) return image;
    QSize target = renderer.defaultSize();
    // A drawing without a usable default size is drawn at 64 by 64.
    if (target.isEmpty()) target = QSize(defaultSide, defaultSide);
    if (requestedSize.width() > 0 && requestedSize.height() > 0) {
        target = requestedSize;
    } else if (requestedSize.width() > 0) {
        // When one side is given, the other keeps the aspect ratio: width 32 of a 100x50 drawing
        // gives 32x16. qMax keeps the divisor at least 1.
        target = QSize(requestedSize.width(),
                       requestedSize.width() * target.height() / qMax(1, target.width()));
    } else if (requestedSize.height() > 0) {
        target = QSize(requestedSize.height() * target.width() / qMax(1, target.height()),
                       requestedSize.height());
    }
    image = QImage(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (query.queryItemValue(QStringLiteral("round")) == QLatin1String("1")) {
        QPainterPath circle;
        circle.addEllipse(QRectF(QPointF(0, 0), QSizeF(target)));
        painter.setClipPath(circle);
    }
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    const QColor tint(query.queryItemValue(QStringLiteral("tint"), QUrl::FullyDecoded));
    if (tint.isValid()) {
        // SourceIn keeps each pixel's alpha and replaces its colour, so a black icon takes the
        // tint with its antialiased edges intact.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), tint);
    }
    painter.end();
    if (size) *size = target;
    return image;
}

void AssetImageProvider::install(QQmlEngine* engine) {
    // A second call leaves the first provider in place; addImageProvider hands ownership of the
    // new one to the engine.
    if (!engine || engine->imageProvider(QStringLiteral("kestova"))) return;
    engine->addImageProvider(QStringLiteral("kestova"), new AssetImageProvider);
}

}  // namespace kestova
