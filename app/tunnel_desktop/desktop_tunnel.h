#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel/desktop_tunnel_status.h"
#include "tunnel_desktop/engine_options.h"
#include "tunnel_desktop/link_prober.h"
#include "tunnel_desktop/tun_service.h"
#include "tunnel_desktop/xray_core_runner.h"

namespace kestova {

// The desktop tunnel engine as the rest of the app sees it. It puts three pieces together: the
// core runner (the xray core on local ports), the TUN service (which sends the machine's traffic
// into the core) and the link prober (short-lived probe cores), and reports the connection's
// status. Everything runs on the UI thread; operations interleave only where they wait. The
// process has one engine, owned by the tunnel service; it must outlive the operations it has
// started (the processes that are left die with it).
class DesktopTunnel {
public:
    using LogSink = EngineLogSink;
    using StatusSink = std::function<void(const DesktopTunnelStatus&)>;
    using Clock = EngineClock;
    using Timings = EngineTimings;
    using Options = EngineOptions;

    DesktopTunnel(LogSink log, StatusSink status, Options options = Options());
    DesktopTunnel(const DesktopTunnel&) = delete;
    DesktopTunnel& operator=(const DesktopTunnel&) = delete;

    // Replaces the status sink: whoever owns the engine attaches its handler after construction.
    void setStatusSink(StatusSink status) { m_status = std::move(status); }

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
    QCoro::Task<int> probeLink(QString link) { return m_prober.probeLink(std::move(link)); }
    // Kills every running probe core.
    void stopProbes() { m_prober.stopProbes(); }

    int socksPort() const { return m_core.socksPort(); }
    bool hasCoreProcess() const { return m_core.hasCoreProcess(); }
    int probeCount() const { return m_prober.probeCount(); }
    const Options& options() const { return m_options; }
    void setTimings(const Timings& timings);

private:
    void log(const QString& line) const;
    void report(const DesktopTunnelStatus& status) const;

    LogSink m_log;
    StatusSink m_status;
    Options m_options;
    XrayCoreRunner m_core;
    TunService m_tun;
    LinkProber m_prober;
};

}  // namespace kestova
