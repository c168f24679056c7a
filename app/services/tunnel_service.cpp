/*
 * Drives the desktop tunnel engine. connect resolves the target server, builds an Xray profile and
 * routing tags, and starts the engine; disconnect stops it. Each connect or disconnect takes a new
 * operation number, and a single-shot busy-fallback timer guarded by that number and a state check
 * ends the VpnBloc's busy state if the engine does not. Engine status arrives through a sink set
 * in the constructor and cleared in the destructor; it drives the duration ticker and is passed to
 * the VpnBloc. The service also maps categories to rule-set tags and failures to messages, and
 * runs capped probes.
 */
#include "services/tunnel_service.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "core/navigation/root_navigation.h"
#include "data/repositories/vpn_repository.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "links/link_log.h"
#include "links/xray_profile.h"
#include "services/connection_history_service.h"
#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel_desktop/core_version.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {

namespace {

// The width is a minimum: 5 gives "05" and 125 stays "125".
QString twoDigits(qint64 value) {
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Keeps the engine alive for as long as a probe runs: a probe that outlives its cap goes on
// inside the engine, possibly after everyone else has let go of it.
QCoro::Task<int> probeHolding(std::shared_ptr<DesktopTunnel> engine, QString link) {
    co_return co_await engine->probeLink(std::move(link));
}

}  // namespace

TunnelService::TunnelService(std::shared_ptr<DesktopTunnel> engine,
                             std::shared_ptr<VpnRepository> settings, Timings timings, Clock clock,
                             QObject* parent)
    : QObject(parent),
      m_engine(std::move(engine)),
      m_settings(std::move(settings)),
      m_timings(timings),
      m_clock(std::move(clock)) {
    // The sink captures this, which is why the destructor clears it before the engine can outlive
    // the service.
    m_engine->setStatusSink(
        [this](const DesktopTunnelStatus& status) { _onDesktopStatusChanged(status); });
    // Single-shot: each scheduled fallback fires at most once unless it is started again.
    m_busyFallback.setSingleShot(true);
    QObject::connect(&m_busyFallback, &QTimer::timeout, this, [this] {
        // The action may start another fallback; it must not run a replaced one.
        std::function<void()> fired = std::exchange(m_fallbackFired, {});
        if (fired) fired();
    });
    QObject::connect(&m_durationTicker, &QTimer::timeout, this, [this] {
        if (!m_connectedSince) return;
        // Clamped at zero, so a clock that moved backwards shows 00:00:00 instead of a negative
        // time.
        const qint64 elapsed = std::max<qint64>(0, m_connectedSince->secsTo(now()));
        setDurationText(formatConnectionDuration(std::chrono::seconds(elapsed)));
    });
    // Runs detached: construction does not wait for the core version lookup, and its failures are
    // only logged.
    async::runDetached(_initialize());
}

TunnelService::~TunnelService() {
    // The engine may outlive the service (the registry holds it too).
    m_engine->setStatusSink({});
}

std::shared_ptr<DesktopTunnel> TunnelService::makeDesktopTunnel() {
    // The engine starts with an empty status sink; a TunnelService built on it installs its own.
    return std::make_shared<DesktopTunnel>(
        [](const QString& line) { logger().info(QStringLiteral("[Tunnel Desktop] ") + line); },
        DesktopTunnel::StatusSink{});
}

QCoro::Task<> TunnelService::_initialize() {
    try {
        logger().info(QStringLiteral("[Tunnel] Initializing TunnelService"));
        setLinkLog(appLogLinkHook());
        const std::optional<QString> version = co_await CoreVersion::get();
        logger().info(QStringLiteral("[Tunnel] Xray core ") +
                      version.value_or(QStringLiteral("unknown")));
        logger().info(QStringLiteral("[Tunnel] TunnelService initialized successfully"));
    } catch (...) {
        logger().error(QStringLiteral("Error initializing TunnelService"),
                       errorText(std::current_exception()));
    }
}

// ---- connect and disconnect

QCoro::Task<> TunnelService::connect() {
    QPointer<TunnelService> self(this);
    std::shared_ptr<VpnBloc> vpn;
    try {
        // Without a VpnBloc nothing can report progress, so connect ends before taking an
        // operation number.
        vpn = ServiceRegistry::instance().get<VpnBloc>();
    } catch (...) {
        logger().error(QStringLiteral("Error connecting to VPN"),
                       errorText(std::current_exception()));
        co_return;
    }
    // The new number invalidates the fallbacks and pending steps of every earlier operation.
    const int opId = ++m_operation;
    _cancelOpFallback();
    const auto connecting = [vpn] { return vpn->state().isConnecting; };
    const auto giveUp = [vpn] {
        _showSnackBar(S::checkInternet());
        vpn->add(ConnectingFinished{});
    };
    // First phase: if the bloc still shows connecting after connectResolveFallback, the user is
    // told to check the connection and connecting is ended.
    _scheduleBusyFallback(connecting, giveUp, opId, m_timings.connectResolveFallback);

    try {
        const std::optional<Server> server = co_await _resolveTargetServer();
        // The service may have been destroyed during the await, so nothing after this point may
        // touch it.
        if (!self) co_return;
        if (!server) {
            logger().warning(
                QStringLiteral("[Tunnel] No usable server selection; connect cancelled"));
            // _resolveTargetServer has already shown the reason, so here only the connecting state
            // is ended.
            vpn->add(ConnectingFinished{});
            co_return;
        }
        const QString link = server->configUrl();
        ServiceRegistry::instance().get<ConnectionHistoryService>()->setCurrentServer(*server);
        logger().session(QStringLiteral("connect ") + server->name());

        // The XrayProfile output is parsed so it can be checked as an object and reserialised. A
        // parse error throws and ends in the catch below with a message.
        const auto profile =
            nlohmann::ordered_json::parse(XrayProfile::fromLink(link).toStdString());
        if (!profile.is_object()) throw std::runtime_error("the profile is not a JSON object");
        std::shared_ptr<VpnRepository> settings = m_settings;
        // settings is a local copy, so the repository stays alive across these awaits.
        const bool ipv6 = co_await settings->getIpv6SupportStatus();
        const QStringList categories = co_await settings->getRoutingCategories();
        if (!self) co_return;
        const QStringList tags = ruleSetTagsForCategories(categories);

        if (opId != m_operation) {
            // A disconnect (the shutdown flow) came first: the tunnel it tore down must not
            // come up behind it.
            logger().info(QStringLiteral("[Tunnel] Connect superseded before the tunnel started"));
            vpn->add(ConnectingFinished{});
            co_return;
        }
        // Second phase: the resolve-phase timer is replaced with one for the engine start, under
        // the same operation number.
        _scheduleBusyFallback(connecting, giveUp, opId, m_timings.connectStartFallback);
        // This local copy keeps the engine alive while connect is suspended.
        std::shared_ptr<DesktopTunnel> engine = m_engine;
        co_await engine->connect(QString::fromStdString(profile.dump()), tags, ipv6, link);
        logger().info(QStringLiteral("[Tunnel] tunnel started"));
    } catch (...) {
        // Every failure, including the object check above, shows a message and ends connecting.
        const std::exception_ptr error = std::current_exception();
        logger().error(QStringLiteral("Error connecting to VPN"), errorText(error));
        _showSnackBar(_connectFailureMessage(error));
        vpn->add(ConnectingFinished{});
    }
}

QCoro::Task<> TunnelService::disconnect() {
    QPointer<TunnelService> self(this);
    std::shared_ptr<VpnBloc> vpn;
    try {
        vpn = ServiceRegistry::instance().get<VpnBloc>();
    } catch (...) {
        logger().error(QStringLiteral("Error during disconnect"),
                       errorText(std::current_exception()));
        co_return;
    }
    const int opId = ++m_operation;
    _cancelOpFallback();
    const auto disconnecting = [vpn] { return vpn->state().isDisconnecting; };
    const auto finish = [vpn] { vpn->add(DisconnectingFinished{}); };

    try {
        logger().session(QStringLiteral("disconnect requested"));
        logger().info(QStringLiteral("[Tunnel] Disconnecting tunnel"));
        // Armed before the engine call, so a disconnect that hangs still ends the disconnecting
        // state after disconnectFallback.
        _scheduleBusyFallback(disconnecting, finish, opId, m_timings.disconnectFallback);
        std::shared_ptr<DesktopTunnel> engine = m_engine;
        co_await engine->disconnect();
        logger().info(QStringLiteral("[Tunnel] tunnel disconnected"));
        // The disconnected status leaves the disconnecting state as it is; this ends it.
        if (self)
            _scheduleBusyFallback(disconnecting, finish, opId, m_timings.disconnectedFallback);
    } catch (...) {
        logger().error(QStringLiteral("Error during disconnect"),
                       errorText(std::current_exception()));
        // On failure the disconnecting state is ended at once instead of waiting for a fallback.
        vpn->add(DisconnectingFinished{});
    }
}

void TunnelService::_scheduleBusyFallback(std::function<bool()> condition,
                                          std::function<void()> action, int opId,
                                          std::chrono::milliseconds delay) {
    // An operation that a newer one replaced must not replace the newer one's fallback.
    if (opId != m_operation) return;
    // Only one fallback exists at a time; scheduling a new one replaces the pending one.
    _cancelOpFallback();
    m_fallbackFired = [this, condition = std::move(condition), action = std::move(action), opId,
                       delay] {
        // Both checks run when the timer fires. If connect took operation 3 and a disconnect then
        // took 4, the connect's fallback does nothing. It also does nothing if the bloc already
        // left the busy state.
        if (opId != m_operation || !condition()) return;
        logger().warning(QStringLiteral("[Tunnel] Busy fallback fired after %1s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(delay).count()));
        action();
    };
    m_busyFallback.start(delay);
}

void TunnelService::_cancelOpFallback() {
    m_busyFallback.stop();
    m_fallbackFired = {};
}

// ---- the target server

QCoro::Task<std::optional<Server>> TunnelService::_resolveTargetServer() {
    auto& registry = ServiceRegistry::instance();
    std::shared_ptr<ServerSelectionBloc> selection = registry.get<ServerSelectionBloc>();
    // The list is copied at the start, so resolution works on the servers as they were when
    // connect began.
    const QList<Server> servers = selection->state().servers;
    if (servers.isEmpty()) {
        _showSnackBar(S::addKeyFirst());
        co_return std::nullopt;
    }
    // With a fixed selection, the selected server is used directly, without probing.
    if (!selection->state().isFastest()) co_return selection->state().selectedServer();

    // The selection shows a refresh while the fastest server is resolved. ServerSelectionLoaded is
    // sent on both the failure path and the normal path to end it.
    selection->add(ServerListExternalRefreshStarted{});
    std::shared_ptr<FastestServerResolver> resolver = registry.get<FastestServerResolver>();
    std::optional<FastestServerResolution> resolution;
    try {
        resolution = co_await resolver->resolve(servers);
    } catch (...) {
        logger().error(QStringLiteral("[Tunnel] Fastest server resolve failed"),
                       errorText(std::current_exception()));
        selection->add(ServerSelectionLoaded{});
        _showSnackBar(S::priorityNetworkIssue());
        co_return std::nullopt;
    }
    selection->add(ServerSelectionLoaded{});
    switch (resolution->status) {
        case FastestResolveStatus::success:
            logger().info(QStringLiteral("[Tunnel] Fastest connect via priority host ") +
                          resolution->server->host());
            selection->add(FastestTargetResolved{*resolution->server});
            co_return resolution->server;
        // Every status other than success shows its own message and yields no server, which
        // connect treats as a cancelled connect.
        case FastestResolveStatus::priorityUnavailable:
            _showSnackBar(S::priorityNetworkIssue());
            break;
        case FastestResolveStatus::noServers:
            _showSnackBar(S::addKeyFirst());
            break;
        case FastestResolveStatus::noRegularServers:
            _showSnackBar(S::noRegularServersForFastest());
            break;
    }
    co_return std::nullopt;
}

// ---- engine status and the connection timer

void TunnelService::_onDesktopStatusChanged(const DesktopTunnelStatus& status) {
    logger().info(QStringLiteral("[Tunnel Desktop] ") + status.toString());
    // Only the connected state counts as connected; every other engine state is passed on as
    // disconnected.
    const bool connected = status.state == DesktopConnectionState::connected;
    if (connected) {
        _startDesktopDurationTicker();
    } else {
        _stopDesktopDurationTicker();
    }
    // tryGet lets a status arrive while no VpnBloc is registered; the status is then only logged.
    if (auto vpn = ServiceRegistry::instance().tryGet<VpnBloc>()) {
        vpn->add(TunnelStatusReceived{
            TunnelStatus{connected ? TunnelStatus::connected : TunnelStatus::disconnected}});
    }
}

void TunnelService::_startDesktopDurationTicker() {
    // Repeated connected statuses keep the original start time instead of restarting the clock.
    if (m_durationTicker.isActive()) return;
    m_connectedSince = now();
    setDurationText(QStringLiteral("00:00:00"));
    m_durationTicker.start(m_timings.durationTick);
}

void TunnelService::_stopDesktopDurationTicker() {
    m_durationTicker.stop();
    m_connectedSince.reset();
    // Stopping always resets the text, so a later connection starts from 00:00:00.
    setDurationText(QStringLiteral("00:00:00"));
}

void TunnelService::setDurationText(const QString& text) {
    if (text == m_durationText) return;
    m_durationText = text;
    emit durationTextChanged();
}

QString TunnelService::formatConnectionDuration(std::chrono::seconds duration) {
    // Hours are not wrapped: 3725 s gives "01:02:05" and 360000 s gives "100:00:00". A negative
    // duration shows as zero.
    const qint64 total = std::max<qint64>(0, duration.count());
    return twoDigits(total / 3600) + u':' + twoDigits(total / 60 % 60) + u':' +
           twoDigits(total % 60);
}

// ---- routing, messages, probes

QStringList TunnelService::singboxRuleSetTagsForCategory(const QString& category) {
    if (category == QLatin1String("ads")) return {QStringLiteral("geosite-category-ads-all")};
    if (category == QLatin1String("russian")) {
        return {QStringLiteral("geosite-tld-ru"), QStringLiteral("geosite-category-ru"),
                QStringLiteral("geosite-mailru"), QStringLiteral("geoip-ru")};
    }
    if (category == QLatin1String("banks")) return {QStringLiteral("geosite-category-bank-ru")};
    if (category == QLatin1String("adult")) return {QStringLiteral("geosite-category-porn")};
    // Unknown categories add no tags.
    return {};
}

QStringList TunnelService::ruleSetTagsForCategories(const QStringList& categories) {
    QStringList tags;
    for (const QString& category : categories) {
        for (const QString& tag : singboxRuleSetTagsForCategory(category)) {
            // Each tag is kept once, in first-seen order, so "russian" listed twice still adds its
            // four tags only once.
            if (!tags.contains(tag)) tags << tag;
        }
    }
    return tags;
}

QString TunnelService::_connectFailureMessage(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const DesktopTunnelException& failure) {
        // Known engine failures get specific messages. A failure value outside these cases falls
        // through to the generic message with the exception's text.
        switch (failure.failure()) {
            case DesktopTunnelFailure::serviceNotInstalled:
                return S::vpnServiceMissing();
            case DesktopTunnelFailure::serviceStartFailed:
            case DesktopTunnelFailure::serviceExited:
                return S::vpnServiceStartFailed();
            case DesktopTunnelFailure::xrayNotReady:
                return S::vpnCoreFailed();
        }
        return S::connectFailed(failure.toString());
    } catch (...) {
        // Any other exception gets the generic message with its error text.
        return S::connectFailed(errorText(std::current_exception()));
    }
}

void TunnelService::_showSnackBar(const QString& text) {
    auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>();
    // Without a navigation service or a shown screen, the message is dropped.
    if (!navigation || !navigation->hasScreen()) return;
    navigation->showSnack(text);
}

QCoro::Task<int> TunnelService::probeConfigUrl(QString link) {
    try {
        // probeHolding takes the engine by value, so a probe still running when the cap expires
        // keeps the engine alive. An empty result means the cap ran out, and it becomes -1.
        const std::optional<int> delay = co_await async::withTimeout(
            probeHolding(m_engine, std::move(link)), m_timings.probeCap);
        co_return delay.value_or(-1);
    } catch (...) {
        logger().error(QStringLiteral("[Probe] desktop probe failed"),
                       errorText(std::current_exception()));
    }
    co_return -1;
}

void TunnelService::stopProbes() {
    m_engine->stopProbes();
}

QCoro::Task<> TunnelService::syncStatus() {
    co_return;
}

}  // namespace kestova
