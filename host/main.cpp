#include <QEvent>
#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <functional>

#include "channel/binary_messenger.h"
#include "channel/host_plugin_registrar.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/platform/platform_channels.h"
#include "core/theme/appearance.h"
#include "main.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"

namespace {

// Turns the window's close requests into one call of `onClose`; the window itself stays.
class CloseRequests : public QObject {
public:
    explicit CloseRequests(std::function<void()> onClose) : m_onClose(std::move(onClose)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
        event->ignore();
        if (m_onClose) std::exchange(m_onClose, {})();
        return true;
    }

private:
    std::function<void()> m_onClose;
};

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestova VPS"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kestova"));

    QQuickView view;
    view.setTitle(QStringLiteral("Kestova VPS"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    const QSize size(480, 820);
    view.setMinimumSize(size);
    view.setMaximumSize(size);
    view.resize(size);
    if (const QScreen* screen = view.screen()) {
        view.setPosition(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    }
    view.setColor(kestova::AppColors::background());

    // The app reaches native code only through method channels on this messenger; plugins
    // register their handlers before the app's first call.
    kestova::channel::BinaryMessenger messenger;
    kestova::channel::HostPluginRegistrar desktopPlugin(messenger,
                                                        "KestovaTunnelDesktopPluginCApi");
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(desktopPlugin.handle());
    kestova::setPlatformMessenger(&messenger);

    kestova::async::runDetached(kestova::appMain(view));

    // A close hides the window at once; the process ends once the app's shutdown teardown has
    // finished (it is bounded), so that a close never cuts a disconnect short.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    CloseRequests closeRequests([&view] {
        view.hide();
        kestova::async::runDetached([]() -> QCoro::Task<> {
            co_await kestova::appClose();
            QGuiApplication::quit();
        }());
    });
    view.installEventFilter(&closeRequests);

    // Development aid: KESTOVA_SCREENSHOT=<file.png> saves what the window shows a moment after
    // its first frame, then quits.
    const QString screenshot = qEnvironmentVariable("KESTOVA_SCREENSHOT");
    if (!screenshot.isEmpty()) {
        QObject::connect(
            &view, &QQuickWindow::frameSwapped, &view,
            [&view, screenshot] {
                QTimer::singleShot(1500, &view, [&view, screenshot] {
                    view.grabWindow().save(screenshot);
                    QGuiApplication::quit();
                });
            },
            Qt::SingleShotConnection);
    }
    const int code = QGuiApplication::exec();
    kestova::ServiceRegistry::instance().reset();
    kestova::setPlatformMessenger(nullptr);
    return code;
}
