#pragma once

#include <QQuickImageProvider>

namespace kestova {

// Draws the program's own vector assets at the size asked for, as "image://kestova/<path>"
// with optional query items: "tint=<colour>" fills the drawing with one colour (keeping its
// alpha; the icon set is drawn in black), "round=1" cuts it to a circle (flags). Only files
// under "assets/" inside the program are served.
class AssetImageProvider : public QQuickImageProvider {
public:
    AssetImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    // Registers the provider as "kestova" on the engine, once.
    static void install(QQmlEngine* engine);
};

}  // namespace kestova
