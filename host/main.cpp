#include <QDir>
#include <QGuiApplication>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

#include "channel/binary_messenger.h"
#include "channel/host_plugin_registrar.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/log/log_service.h"
#include "core/platform/host_link_inbox.h"
#include "core/platform/platform_channels.h"
#include "core/theme/appearance.h"
#include "exit_cleanup.h"
#include "exit_sequence.h"
#include "host_events.h"
#include "host_window.h"
#include "main.h"
#include "plugin/kestova_tunnel_desktop_plugin_c_api.h"
#include "single_instance.h"
#include "startup_checks.h"

#ifdef Q_OS_WIN
#include "native_window.h"
#include "scheme_registration.h"
#include "windows_event_filter.h"
#else
#include "termination_signals.h"
#endif

using namespace kestova;

namespace {

// The link this start was given; Qt's own options are already out of argv.
std::optional<QString> commandLineLink([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
    QStringList arguments;
#ifdef Q_OS_WIN
    // Qt reads the wide command line; an argument that is not valid UTF-16 cannot be a link.
    for (const QString& argument : QCoreApplication::arguments().mid(1)) {
        arguments.append(argument.isValidUtf16() ? argument : QString());
    }
#else
    for (int i = 1; i < argc; ++i) arguments.append(host::decodeArgument(QByteArray(argv[i])));
#endif
    return host::linkArgument(arguments);
}

void printLine(const QString& line) {
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
}

}  // namespace

int main(int argc, char* argv[]) {
#ifndef Q_OS_WIN
    // Without a display Qt aborts in its constructor; say so in one line instead.
    if (const auto problem = host::missingDisplay(host::requestedPlatform(argc, argv),
                                                  qEnvironmentVariable("DISPLAY"),
                                                  qEnvironmentVariable("WAYLAND_DISPLAY"))) {
        printLine(*problem);
        return 1;
    }
#endif
    // The window is a fixed-size two-dimensional interface: Qt Quick's software renderer shows
    // its first frame in a fraction of the time and memory that OpenGL through a software driver
    // takes, and a GPU gains it nothing. The screens therefore use no shader effects (gradients,
    // opacity and clipping only). QT_QUICK_BACKEND=rhi brings the GPU renderer back.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") &&
        qEnvironmentVariableIsEmpty("QMLSCENE_DEVICE")) {
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    }
    QGuiApplication application(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kestova VPS"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kestova"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kestova-vps"));
    // The window hides at a close request long before the program ends.
    QGuiApplication::setQuitOnLastWindowClosed(false);
#ifndef Q_OS_WIN
    // From here on a termination signal waits for the event loop and closes the program
    // properly (with the exit cleanup) instead of ending it on the spot.
    host::TerminationSignals termination;
#endif

    const std::optional<QString> link = commandLineLink(argc, argv);

    // One instance per user: a later start hands its link over and ends without a window. If
    // the running instance is busy closing, the link is not lost: the later start waits for it
    // to end and then runs the window itself with the link. Only an instance that neither takes
    // the link nor ends in time makes it give up (exit code 1, one line on the terminal).
    std::unique_ptr<host::SingleInstance> instance;
    if (const auto endpoint = host::userInstanceEndpoint()) {
        instance = std::make_unique<host::SingleInstance>(*endpoint);
        switch (instance->start(link)) {
            case host::SingleInstance::Role::forwarded:
                host::recordHostEvent(QStringLiteral("forwarded"));
                return 0;
            case host::SingleInstance::Role::unanswered:
                host::recordHostEvent(QStringLiteral("unanswered"));
                printLine(
                    QStringLiteral("Kestova VPS is already running but did not take the "
                                   "link; try again in a moment."));
                return 1;
            case host::SingleInstance::Role::first:
                break;
        }
        host::recordHostEvent(instance->isListening() ? QStringLiteral("first listening")
                                                      : QStringLiteral("first alone"));
    } else {
        logger().warning(
            QStringLiteral("[Host] No private folder for the instance endpoint; "
                           "later starts open windows of their own"));
        host::recordHostEvent(QStringLiteral("first alone"));
    }

    if (!qEnvironmentVariableIsEmpty("KESTOVA_HOST_EVENTS")) {
        QObject::connect(
            &HostLinkInbox::instance(), &HostLinkInbox::linkArrived, [](const QString& arrived) {
                host::recordHostEvent(QStringLiteral("link ") + host::linkDigest(arrived));
            });
    }
    if (link) {
        setStartLink(*link);
        host::recordHostEvent(QStringLiteral("start-link ") + host::linkDigest(*link));
    }

#ifdef Q_OS_WIN
    host::registerUrlScheme(
        QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdWString());
#endif

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    host::configureHostWindow(view);
    view.setColor(AppColors::background());
    host::setIconAfterFirstFrame(view);

    host::ExitCleanup cleanup(host::ExitCleanup::Target::forThisProcess());
    host::ExitSequence sequence(
        view, [] { return shutdownApp(); }, [&cleanup] { cleanup.run(); },
        [] { QCoreApplication::exit(0); });
    // Whatever ends the event loop, the cleanup has run before the process ends.
    QObject::connect(&application, &QCoreApplication::aboutToQuit, [&cleanup] { cleanup.run(); });

    if (instance) {
        QObject::connect(&sequence, &host::ExitSequence::closingStarted, instance.get(),
                         &host::SingleInstance::setClosing);
        QObject::connect(instance.get(), &host::SingleInstance::activated, &view,
                         [&view](const QString& forwarded) {
                             host::recordHostEvent(QStringLiteral("activated"));
                             if (!forwarded.isEmpty()) deliverLink(forwarded);
                             host::bringToFront(view);
                         });
    }

#ifdef Q_OS_WIN
    host::applyTitleBarTheme(reinterpret_cast<void*>(view.winId()));
    host::WindowsEventFilter windowsEvents([&sequence] { sequence.endSession(); },
                                           [&view](void* window) {
                                               if (window == reinterpret_cast<void*>(view.winId()))
                                                   host::applyTitleBarTheme(window);
                                           });
    application.installNativeEventFilter(&windowsEvents);
#else
    QObject::connect(&termination, &host::TerminationSignals::terminationRequested, &sequence,
                     [&sequence] { sequence.requestClose(); });
#endif

    // The app reaches native code only through method channels on this messenger; plugins
    // register their handlers before the app's first call.
    channel::BinaryMessenger messenger;
    channel::HostPluginRegistrar desktopPlugin(messenger, "KestovaTunnelDesktopPluginCApi");
    KestovaTunnelDesktopPluginCApiRegisterWithRegistrar(desktopPlugin.handle());
    setPlatformMessenger(&messenger);

    async::runDetached(appMain(view));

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
    cleanup.run();
    host::recordHostEvent(QStringLiteral("exit %1").arg(code));
#ifdef Q_OS_WIN
    application.removeNativeEventFilter(&windowsEvents);
#endif
    // The screens go before the services they bind to: their own teardown still calls into
    // them (the snack bar leaves the navigation).
    view.setSource(QUrl());
    ServiceRegistry::instance().reset();
    setPlatformMessenger(nullptr);
    return code;
}
