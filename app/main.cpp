#include "main.h"

#include <QFuture>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "core/log/crash_reporting_service.h"
#include "core/log/log_service.h"
#include "core/platform/host_link_inbox.h"
#include "core/platform/preferences_store.h"
#include "core/platform/remote_config_platform.h"
#include "core/theme/appearance.h"
#include "data/repositories/connection_history_repository.h"
#include "presentation/app_gate_model.h"
#include "presentation/first_frame.h"
#include "presentation/screen_engine.h"
#include "services/ad_config_service.h"
#include "services/app_lifecycle_service.h"
#include "services/connection_history_service.h"
#include "services/deeplink_service.h"
#include "services/inert_services.h"
#include "services/tunnel_service.h"
#include "services/update_config_service.h"
#include "wiring/injection.h"

namespace kestova {

namespace {

// Never fails outward: a failed start clears pending crash reports and is logged.
QCoro::Task<> startRemoteConfig() {
    try {
        co_await remoteConfigPlatform()->initialize(RemoteConfigOptions::fromBuild());
        co_await CrashReportingService::instance().prepare();
    } catch (...) {
        CrashReportingService::instance().reset();
        logger().warning(
            QStringLiteral(
                "Remote configuration platform failed to start; skipping the update check"),
            errorText(std::current_exception()));
    }
}

QCoro::Task<> preloadPreferences() {
    auto& r = ServiceRegistry::instance();
    auto language = r.get<AppLanguageService>();
    auto appearance = r.get<AppearanceService>();
    // Both loads run together; each keeps going (and applies its value) after a time-out.
    QFuture<void> languageLoad = async::share<void>(language->load());
    QFuture<void> appearanceLoad = async::share<void>(appearance->load());
    co_await languageLoad;
    co_await appearanceLoad;
    languageLoad.waitForFinished();  // rethrow a failure of either load
    appearanceLoad.waitForFinished();
}

// The update check starts once the platform's start has ended, whether it succeeded or not.
QCoro::Task<> startUpdateCheckAfter(QFuture<void> remoteConfigStart,
                                    QPointer<UpdateConfigService> updates) {
    co_await remoteConfigStart;
    if (updates) co_await updates->start();
}

QCoro::Task<> coldStart(QFuture<void> remoteConfigStart) {
    try {
        auto& r = ServiceRegistry::instance();
        async::runDetached(
            startUpdateCheckAfter(remoteConfigStart, r.get<UpdateConfigService>().get()));
        async::runDetached(r.get<AdConfigService>()->start(remoteConfigStart));
        r.get<DeeplinkService>()->start();
        // Constructs the tunnel service and with it the engine's status reporting.
        r.get<TunnelService>();
        r.get<ConnectionHistoryService>()->start(*r.get<VpnBloc>());
        r.get<SubscriptionExpiryNotifier>();
        r.get<HapticsService>();
        r.get<HomeWidgetService>();
        r.get<LiveActivityService>();
        r.get<UsageStatsRepository>();
        async::runDetached(AppLogBuffer::instance().recordAppStart());
    } catch (...) {
        logger().error(QStringLiteral("Post-frame service cold-start failed"),
                       errorText(std::current_exception()));
    }
    co_return;
}

// The start's temporaries (compiled screens, the parsed catalog, decoded pictures) are freed by
// the time the home screen is up, but glibc keeps the freed pages in its heaps; giving them back
// once takes a few mebibytes off the program's resident memory for its whole idle life.
void releaseFreedHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

// Logs the first frame that shows what the catalog decided (the home screen or the key entry):
// the start as a user waits for it, which the start-up measurement reads beside the first frame.
void logWhenHomeShown(QQuickWindow* window) {
    auto bloc = ServiceRegistry::instance().tryGet<ServerSelectionBloc>();
    if (!bloc) return;
    const auto frameAfterChange = [window] {
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [window] {
                logger().info(QStringLiteral("[Lifecycle] Home screen shown"));
                QTimer::singleShot(0, window, releaseFreedHeap);
            },
            Qt::SingleShotConnection);
    };
    if (AppGateModel::catalogKnown(bloc->state())) {
        frameAfterChange();
        return;
    }
    auto watch = std::make_shared<QMetaObject::Connection>();
    *watch = QObject::connect(bloc.get(), &ServerSelectionBloc::stateChanged, window,
                              [selection = bloc.get(), watch, frameAfterChange] {
                                  if (!AppGateModel::catalogKnown(selection->state())) return;
                                  QObject::disconnect(*watch);
                                  frameAfterChange();
                              });
}

ShutdownHook& shutdownHook() {
    static ShutdownHook hook;
    return hook;
}

void installErrorHandlers(QQmlEngine* engine) {
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings) {
            logger().errorLocal(QStringLiteral("Framework error"), warning.toString());
        }
    });
    engine->setOutputWarningsToStandardError(false);
    async::setAsyncErrorHandler([](std::exception_ptr error) {
        logger().errorLocal(QStringLiteral("Uncaught async error"), errorText(error));
    });
}

}  // namespace

const char* rootComponentUrl() {
    return "qrc:/Kestova/presentation/KestovaApp.qml";
}

void setStartLink(const QString& link) {
    HostLinkInbox::instance().setStartLink(link);
}

void deliverLink(const QString& link) {
    HostLinkInbox::instance().deliver(link);
}

void setShutdownHook(ShutdownHook hook) {
    shutdownHook() = std::move(hook);
}

QCoro::Task<> shutdownApp() {
    // A copy: the hook may be replaced while its teardown waits.
    const ShutdownHook hook = shutdownHook();
    try {
        if (hook) {
            co_await hook();
        } else if (auto lifecycle = ServiceRegistry::instance().tryGet<AppLifecycleService>()) {
            co_await lifecycle->shutdown();
        }
    } catch (...) {
        logger().error(QStringLiteral("App shutdown failed"), errorText(std::current_exception()));
    }
    // Preferences are written in the background: what is still waiting is written now.
    flushPreferencesStore();
}

QCoro::Task<> appMain(QQuickView& view, AppStartTimings timings,
                      std::function<void()> wireServices) {
    QPointer<QQuickView> window(&view);
    FirstFrame::instance().reset();
    try {
        installErrorHandlers(view.engine());
        useScreenStyle();
        // A desktop window has no orientation to request.

        // Remote configuration starts now; nothing before the first screen waits for it.
        installRemoteConfigPlatform();
        QFuture<void> remoteConfigStart = async::share<void>(startRemoteConfig());

        try {
            if (wireServices) {
                wireServices();
            } else {
                initializeDi();
            }
        } catch (...) {
            logger().error(QStringLiteral("Service wiring failed; the UI starts anyway"),
                           errorText(std::current_exception()));
        }

        try {
            if (!co_await async::withTimeout(preloadPreferences(), timings.preload)) {
                logger().warning(
                    QStringLiteral("Prefs preload timed out; falling back to defaults"));
            }
        } catch (...) {
            logger().warning(QStringLiteral("Prefs preload failed; falling back to defaults"),
                             errorText(std::current_exception()));
        }

        if (!window) co_return;
        prepareScreenEngine(*window->engine());
        QObject::connect(
            window.data(), &QQuickWindow::frameSwapped, window.data(),
            [window, remoteConfigStart]() {
                // Marks the moment the window shows something; start-up is measured up to here.
                logger().info(QStringLiteral("[Lifecycle] First frame shown"));
                // What the screens held back (the catalog's start) goes first: the home screen
                // waits for it.
                FirstFrame::instance().markShown();
                if (window) logWhenHomeShown(window);
                FirstFrame::instance().whenShown(window, [remoteConfigStart] {
                    async::runDetached(coldStart(remoteConfigStart));
                });
            },
            Qt::SingleShotConnection);
        window->setSource(QUrl(QString::fromLatin1(rootComponentUrl())));
        window->show();
    } catch (...) {
        logger().errorLocal(QStringLiteral("Uncaught error in the application's guarded run"),
                            errorText(std::current_exception()));
    }
}

}  // namespace kestova
