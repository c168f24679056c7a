#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel/desktop_tunnel_status.h"
#include "tunnel_desktop/service_control.h"

namespace kestova {

// The desktop tunnel engine: runs the xray core on local ports, drives the TUN service that
// sends the machine's traffic into it, and probes links through short-lived cores. Everything
// runs on the UI thread; operations interleave only where they wait. The tunnel service owns the
// one instance for the life of the process; it must outlive the operations it has started (its
// destructor kills the processes that are left).
class DesktopTunnel {
public:
    using LogSink = std::function<void(const QString&)>;
    using StatusSink = std::function<void(const DesktopTunnelStatus&)>;
    using Clock = std::chrono::steady_clock;

    // Every duration of the engine; the defaults are the product's.
    struct Timings {
        std::chrono::milliseconds socksDeadline{15000};
        std::chrono::milliseconds socksAttempt{400};
        std::chrono::milliseconds socksPause{250};
        std::chrono::milliseconds forceKillPause{500};
        std::chrono::milliseconds serviceStartWait{10000};
        std::chrono::milliseconds serviceStopWait{15000};
        std::chrono::milliseconds servicePoll{250};
        std::chrono::milliseconds serviceSettle{2000};
        std::chrono::milliseconds hostLookup{4000};
        std::chrono::milliseconds probeDeadline{10000};
        std::chrono::milliseconds probeAttempt{300};
        std::chrono::milliseconds probePause{100};
        // Longest run of one service tool ("sc", "powershell", "taskkill", "systemctl"); a tool
        // that hangs is killed and counts as not runnable.
        std::chrono::milliseconds toolLimit{60000};
    };

    // What the engine works with. The defaults are the product's: the platform's directories,
    // tools and service control, and the build's connectivity check.
    struct Options {
        Options();
        Timings timings;
        // The resources directory (core executable, "tun.template.json", "srss/").
        std::function<std::optional<QString>()> resourcesDir;
        // The writable directory ("config.json", "tun.json", "singbox.log", "cache.db").
        std::function<QString()> writableDir;
        ServiceControlKind serviceControl;
        ServiceTools tools;
        // The connectivity check the probes request through their cores.
        QString connectivityUrl;
        // Adjusts the TLS configuration of the probe request (tests trust a local CA here).
        std::function<void(QSslConfiguration&)> tlsConfiguration;
        // The machine's interface addresses, for the IPv6 check; may throw.
        std::function<QList<QHostAddress>()> interfaceAddresses;
        // Resolves a host name (all address families) within the given time; fails with the
        // reason otherwise.
        std::function<QCoro::Task<QList<QHostAddress>>(QString, std::chrono::milliseconds)>
            hostLookup;
    };

    // The system's DNS lookup, aborted when the time runs out.
    static QCoro::Task<QList<QHostAddress>> systemHostLookup(QString host,
                                                             std::chrono::milliseconds limit);

    DesktopTunnel(LogSink log, StatusSink status, Options options = Options());
    ~DesktopTunnel();
    void setStatusSink(StatusSink sink) { m_status = std::move(sink); }
    DesktopTunnel(const DesktopTunnel&) = delete;
    DesktopTunnel& operator=(const DesktopTunnel&) = delete;

    // Starts the core with the profile, waits for its SOCKS port and starts the TUN service.
    // Fails with DesktopTunnelException or with the error of a step (file, process start).
    QCoro::Task<> connect(QString profile, QStringList bypassRuleSets, bool ipv6Enabled,
                          QString vlessUrl);
    // Reports the disconnected status, stops the TUN service and kills the core. Never fails.
    QCoro::Task<> disconnect();
    // Starts the TUN service for the running core; an empty socks address stops it instead.
    QCoro::Task<> runWinTunnel(QString socksAddress, std::optional<QString> vlessUrl = std::nullopt,
                               QStringList bypassRuleSets = {}, bool ipv6Enabled = true);
    // Milliseconds of one request through a short-lived core for the link, or -1.
    QCoro::Task<int> probeLink(QString link);
    // Kills every running probe core.
    void stopProbes();

    int socksPort() const { return m_socksPort; }
    bool hasCoreProcess() const { return m_core != nullptr; }
    int probeCount() const { return int(m_probes.size()); }
    const Options& options() const { return m_options; }
    void setTimings(const Timings& timings) { m_options.timings = timings; }

    // ---- Steps of the operations above, reachable for tests.
    int _pickFreePort(int preferred);
    static QString _rewritePorts(const QString& text, int apiPort, int socksPort);
    QCoro::Task<> _runXRay(QString profile);
    static QCoro::Task<> _assignPidToJob(LogSink log, qint64 pid);
    QCoro::Task<bool> _waitForXraySocks();
    QCoro::Task<> _stopXRay();
    QCoro::Task<> _windowsForceKill(qint64 pid);

    QCoro::Task<std::optional<int>> _winServiceState();
    QCoro::Task<> _winWaitServiceState(int target, std::chrono::milliseconds timeout);
    QCoro::Task<bool> _startSingBoxService();
    QCoro::Task<> _stopSingBoxService();
    QCoro::Task<> _patchTunJson(QString vlessUrl, QStringList tags, bool ipv6);
    void _applyRuleSetBypass(nlohmann::ordered_json& document, const QStringList& tags,
                             const QString& resources);
    bool _windowsHasIpv6();
    static void _applyIpv6Policy(nlohmann::ordered_json& document, bool ipv6);
    QString _tailSingboxLog();

    static int _ephemeralPort();
    static QString _probeProfile(const QString& link, int port);
    QCoro::Task<bool> _waitForProbePort(int port, Clock::time_point deadline,
                                        std::function<bool()> exited);
    QCoro::Task<int> _httpDelayVia(int port, Clock::time_point deadline);

private:
    struct Probe;

    void log(const QString& line) const;
    void report(const DesktopTunnelStatus& status) const;
    std::unique_ptr<ServiceControl> serviceControl() const;
    QCoro::Task<> forceKill(QPointer<QProcess> process, qint64 pid);
    QCoro::Task<> signalForceKill(QPointer<QProcess> process);
    QCoro::Task<QList<QHostAddress>> lookupForBypass(const QString& host);

    LogSink m_log;
    StatusSink m_status;
    Options m_options;
    // Parent of every child process and context of their signal connections, so that both end
    // with the engine.
    std::unique_ptr<QObject> m_children;
    QPointer<QProcess> m_core;
    int m_socksPort = 10808;
    std::deque<std::shared_ptr<Probe>> m_probes;
};

}  // namespace kestova
