#pragma once

#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <memory>
#include <vector>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/log_service.h"
#include "core/navigation/root_navigation.h"
#include "data/repositories/connection_history_repository.h"
#include "data/repositories/vpn_repository.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "services/connection_history_service.h"
#include "services/tunnel_service.h"
#include "support/catalog_fixture.h"
#include "support/engine_sandbox.h"
#include "support/local_http_server.h"
#include "support/selection_world.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova::test {

// The full text of every message the app logs while it exists (the log buffer keeps messages
// without their area tag). Session markers read "—— <marker> ——".
class LogCapture {
public:
    LogCapture() {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    QStringList starting(const QString& prefix) const {
        QStringList found;
        for (const QString& line : m_lines) {
            if (line.startsWith(prefix)) found << line;
        }
        return found;
    }
    int count(const QString& prefix) const { return int(starting(prefix).size()); }
    // Index of the first line that begins with the prefix, -1 when none does.
    int indexOf(const QString& prefix, int from = 0) const {
        for (int i = from; i < m_lines.size(); ++i) {
            if (m_lines[i].startsWith(prefix)) return i;
        }
        return -1;
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
        if (s_lines && context.category && qstrcmp(context.category, "kestova") == 0) {
            s_lines->append(message);
        }
    }
    static inline QStringList* s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// A vless link to a loopback address: the stand-in core never dials it and no name lookup is
// needed for the server-address bypass.
inline QString loopbackServer(int last, const QString& remark = {}) {
    return vless(QStringLiteral("127.0.0.%1").arg(last), remark);
}

// Short fallbacks and ticks for the tunnel service.
inline TunnelService::Timings shortServiceTimings() {
    using namespace std::chrono_literals;
    TunnelService::Timings t;
    t.connectResolveFallback = 3s;
    t.connectStartFallback = 5s;
    t.disconnectFallback = 3s;
    t.disconnectedFallback = 40ms;
    t.durationTick = 10ms;
    t.probeCap = 3s;
    return t;
}

// The registry as the app wires it for a connect, over a temporary store, a local
// subscription and priority service, and an engine in a sandbox with the stand-in core and fake
// service tools. Snack messages and published VPN states are recorded.
class ServiceWorld : public SelectionWorld {
public:
    explicit ServiceWorld(TunnelService::Timings timings = shortServiceTimings()) {
        AppLanguageScope::setCurrent(AppLanguage::english);
        auto& r = ServiceRegistry::instance();
        sandbox.installService(1);
        priority.setHandler([this](const LocalHttpServer::Request&) { return priorityAnswer; });
        priority.start();
        qputenv("KESTOVA_VENDOR_URL", priority.url(QString()).toString().toUtf8());

        QObject::connect(vpn.get(), &VpnBloc::stateChanged,
                         [this] { states.push_back(vpn->state()); });
        settings = std::make_shared<VpnRepository>(catalog.local);
        r.registerSingleton<VpnRepository>(settings);
        r.registerSingleton<FastestServerResolver>(std::make_shared<FastestServerResolver>(
            std::make_shared<ServerPriorityRepository>(catalog.api), catalog.repository));
        r.registerSingleton<ConnectionHistoryService>(std::make_shared<ConnectionHistoryService>(
            std::make_shared<ConnectionHistoryRepository>(catalog.local),
            std::make_shared<UsageStatsRepository>()));

        auto options = sandbox.options();
        options.timings.serviceSettle = std::chrono::milliseconds(5);
        options.timings.serviceStartWait = std::chrono::milliseconds(400);
        engine = std::make_shared<DesktopTunnel>(
            [](const QString& line) { logger().info(QStringLiteral("[Tunnel Desktop] ") + line); },
            DesktopTunnel::StatusSink{}, options);
        tunnel = std::make_shared<TunnelService>(engine, settings, timings, [this] { return now; });
        r.registerSingleton<TunnelService>(tunnel);
    }
    ~ServiceWorld() override {
        // Lets the last fallbacks and engine steps run out before the engine goes.
        waitUntil([] { return false; }, std::chrono::milliseconds(60));
        ServiceRegistry::instance().reset();
        tunnel.reset();
        engine.reset();
        qunsetenv("KESTOVA_VENDOR_URL");
        AppLanguageScope::setCurrent(AppLanguage::system);
    }

    // What the power control does.
    void pressConnect() {
        vpn->add(ConnectingStarted{});
        runTask(tunnel->connect());
    }
    void pressDisconnect() {
        vpn->add(DisconnectingStarted{});
        runTask(tunnel->disconnect());
    }
    bool idle() const { return vpn->state() == VpnState{}; }

    LogCapture log;
    DefaultPortsLock ports;
    EngineSandbox sandbox;
    LocalHttpServer priority;
    LocalHttpServer::Response priorityAnswer{200, "[]", "application/json"};
    QDateTime now = QDateTime(QDate(2026, 1, 2), QTime(10, 0));
    std::vector<VpnState> states;
    std::shared_ptr<VpnRepository> settings;
    std::shared_ptr<DesktopTunnel> engine;
    std::shared_ptr<TunnelService> tunnel;
};

}  // namespace kestova::test
