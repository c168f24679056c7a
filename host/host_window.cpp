#include "host_window.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QResource>
#include <QScreen>
#include <QWindow>

#include <array>

namespace kestova::host {

QRect hostWindowPlacement(const std::optional<QRect>& workArea, QSize size) {
    if (!workArea) return QRect(QPoint(10, 10), size);
    const int left = workArea->left() + (workArea->width() - size.width()) / 2;
    const int top = workArea->top() + (workArea->height() - size.height()) / 2;
    return QRect(QPoint(left, top), size);
}

namespace {

constexpr std::array shippedIconSizes{16, 24, 32, 48, 64, 128, 256, 512};

// The shipped renderings, each read when asked for and kept by no one: the window system copies
// the icon once, and a file engine would hold every size (over a mebibyte) for the program's
// life.
class ShippedIconEngine final : public QIconEngine {
public:
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = fittingSide(size);
        return size.isValid() ? QSize(side, side).boundedTo(size) : QSize(side, side);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = fittingSide(size);
        // Read from the bytes, by content: given a file name or a format, the image reader first
        // asks every image plugin whether it reads PNG, which loads all of them (and libjpeg).
        const QResource file(QStringLiteral(":/kestova/icons/kestova-vps-%1.png").arg(side));
        QImage image = QImage::fromData(file.uncompressedData());
        if (image.isNull()) return {};
        if (size.isValid() && image.size() != size && !size.isEmpty()) {
            image = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        }
        return QPixmap::fromImage(std::move(image));
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        QList<QSize> sizes;
        for (int side : shippedIconSizes) sizes.append(QSize(side, side));
        return sizes;
    }

    QString key() const override { return QStringLiteral("KestovaShippedIcon"); }
    QIconEngine* clone() const override { return new ShippedIconEngine; }

private:
    // The smallest shipped side that covers the request, else the largest.
    static int fittingSide(const QSize& size) {
        const int wanted = size.isValid() ? qMax(size.width(), size.height()) : 0;
        for (int side : shippedIconSizes) {
            if (side >= wanted) return side;
        }
        return shippedIconSizes.back();
    }
};

}  // namespace

QIcon hostWindowIcon() {
    return QIcon(new ShippedIconEngine);
}

void configureHostWindow(QWindow& window) {
    window.setTitle(QStringLiteral("Kestova VPS"));
    // No maximise button and no sizing border: the window manager gets no way to resize it.
    window.setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowCloseButtonHint);
    window.setMinimumSize(hostWindowSize);
    window.setMaximumSize(hostWindowSize);
    std::optional<QRect> workArea;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        workArea = screen->availableGeometry();
        window.setScreen(const_cast<QScreen*>(screen));
    }
    window.setGeometry(hostWindowPlacement(workArea));
}

void setIconAfterFirstFrame(QQuickWindow& window) {
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&window] {
            const QIcon icon = hostWindowIcon();
            QGuiApplication::setWindowIcon(icon);
            window.setIcon(icon);
        },
        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void bringToFront(QWindow& window) {
    const Qt::WindowStates states = window.windowStates();
    if (!window.isVisible() && !(states & Qt::WindowMinimized)) return;
    if (states & Qt::WindowMinimized) window.setWindowStates(states & ~Qt::WindowMinimized);
    if (!window.isVisible()) window.setVisible(true);
    window.raise();
    window.requestActivate();
}

}  // namespace kestova::host
