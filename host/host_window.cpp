#include "host_window.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

namespace kestova::host {

QRect hostWindowPlacement(const std::optional<QRect>& workArea, QSize size) {
    if (!workArea) return QRect(QPoint(10, 10), size);
    const int left = workArea->left() + (workArea->width() - size.width()) / 2;
    const int top = workArea->top() + (workArea->height() - size.height()) / 2;
    return QRect(QPoint(left, top), size);
}

QIcon hostWindowIcon() {
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        icon.addFile(QStringLiteral(":/kestova/icons/kestova-vps-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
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
    window.setIcon(hostWindowIcon());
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
