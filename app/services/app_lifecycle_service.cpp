#include "services/app_lifecycle_service.h"

#include <QGuiApplication>
#include <QPointer>

#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/log/log_service.h"
#include "services/tunnel_service.h"

namespace kestova {

namespace {

// The desktop's reading of Qt's application state. A desktop application keeps running while
// its window is hidden or minimised, so neither of those is "paused": an inactive (unfocused or
// minimised) application is "inactive", a hidden one "hidden". Only a platform that really
// suspends the process reports the suspended state, and that is "paused". Quitting (Qt's
// aboutToQuit) and the window's close request (through shutdown()) are "detached".
AppLifecycleState fromQt(Qt::ApplicationState state) {
    switch (state) {
        case Qt::ApplicationActive:
            return AppLifecycleState::resumed;
        case Qt::ApplicationInactive:
            return AppLifecycleState::inactive;
        case Qt::ApplicationHidden:
            return AppLifecycleState::hidden;
        case Qt::ApplicationSuspended:
            return AppLifecycleState::paused;
    }
    return AppLifecycleState::inactive;
}

}  // namespace

QString toString(AppLifecycleState state) {
    switch (state) {
        case AppLifecycleState::resumed:
            return QStringLiteral("AppLifecycleState.resumed");
        case AppLifecycleState::inactive:
            return QStringLiteral("AppLifecycleState.inactive");
        case AppLifecycleState::hidden:
            return QStringLiteral("AppLifecycleState.hidden");
        case AppLifecycleState::paused:
            return QStringLiteral("AppLifecycleState.paused");
        case AppLifecycleState::detached:
            return QStringLiteral("AppLifecycleState.detached");
    }
    return QString();
}

AppLifecycleService::AppLifecycleService(Timings timings, QObject* parent)
    : QObject(parent), m_timings(timings), m_teardownFinished(std::make_shared<async::Latch>()) {}

void AppLifecycleService::initialize() {
    if (m_initialized) return;
    logger().info(QStringLiteral("[Lifecycle] Initializing AppLifecycleService"));
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QObject::connect(
            application, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { didChangeAppLifecycleState(fromQt(state)); });
    }
    if (QCoreApplication* application = QCoreApplication::instance()) {
        QObject::connect(application, &QCoreApplication::aboutToQuit, this,
                         [this] { didChangeAppLifecycleState(AppLifecycleState::detached); });
    }
    m_initialized = true;
}

void AppLifecycleService::didChangeAppLifecycleState(AppLifecycleState state) {
    logger().info(QStringLiteral("[Lifecycle] App lifecycle state changed to: ") + toString(state));
    if (state == AppLifecycleState::paused || state == AppLifecycleState::detached) {
        async::runDetached(_handleAppClosing());
    }
}

QCoro::Task<> AppLifecycleService::shutdown() {
    // Held by the wait itself: the service may go before the bound has passed.
    std::shared_ptr<async::Latch> finished = m_teardownFinished;
    didChangeAppLifecycleState(AppLifecycleState::detached);
    co_await finished->wait(m_timings.teardownBound);
}

QCoro::Task<> AppLifecycleService::_handleAppClosing() {
    if (m_shutdownStarted) {
        logger().info(
            QStringLiteral("[Lifecycle] Shutdown already in progress (reason=lifecycle)"));
        co_return;
    }
    // Never reset: the teardown runs at most once per process.
    m_shutdownStarted = true;
    std::shared_ptr<async::Latch> finished = m_teardownFinished;
    try {
        co_await _runShutdown();
    } catch (...) {
        logger().error(QStringLiteral("Error during app closing cleanup"),
                       errorText(std::current_exception()));
    }
    finished->fire();
}

QCoro::Task<> AppLifecycleService::_runShutdown() {
    auto& registry = ServiceRegistry::instance();
    if (!registry.isRegistered<TunnelService>() || !registry.isRegistered<VpnBloc>()) {
        logger().warning(QStringLiteral(
            "[Lifecycle] TunnelService or VpnBloc not registered, skipping cleanup"));
        co_return;
    }
    std::shared_ptr<TunnelService> tunnel = registry.get<TunnelService>();
    std::shared_ptr<VpnBloc> vpn = registry.get<VpnBloc>();
    tunnel->stopProbes();

    const VpnState state = vpn->state();
    if (!state.isConnecting && !state.isDisconnecting &&
        state.linkState != VpnLinkState::connected) {
        logger().info(
            QStringLiteral("[Lifecycle] No active VPN session at shutdown (reason=lifecycle)"));
        co_return;
    }
    logger().info(
        QStringLiteral("[Lifecycle] Shutting down active VPN session (reason=lifecycle)"));
    // No busy state may survive the teardown.
    if (state.isConnecting) vpn->add(ConnectingFinished{});
    if (state.isDisconnecting) vpn->add(DisconnectingFinished{});
    co_await tunnel->disconnect();
    logger().info(QStringLiteral("[Lifecycle] VPN shutdown completed (reason=lifecycle)"));
}

}  // namespace kestova
