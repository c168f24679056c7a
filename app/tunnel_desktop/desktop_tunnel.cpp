/*
 * Drives the engine's connect and disconnect sequences. Connect starts the core first, then points
 * the TUN service at the core's SOCKS port, and reports the status to the sink when it finishes.
 * On a failure, the steps already taken are undone in reverse order before the error is passed on.
 * Empty log or status sinks are skipped.
 */
#include "tunnel_desktop/desktop_tunnel.h"

#include <exception>

#include "core/log/log_service.h"

namespace kestova {

DesktopTunnel::DesktopTunnel(LogSink log, StatusSink status, Options options)
    : m_log(std::move(log)),
      m_status(std::move(status)),
      m_options(std::move(options)),
      m_core(m_log, m_options),
      m_tun(m_log, m_options),
      m_prober(m_log, m_options) {}

// Updates the engine's own options and each piece, so that every part works with the same
// durations.
void DesktopTunnel::setTimings(const Timings& timings) {
    m_options.timings = timings;
    m_core.setTimings(timings);
    m_tun.setTimings(timings);
    m_prober.setTimings(timings);
}

void DesktopTunnel::log(const QString& line) const {
    if (m_log) m_log(line);
}

void DesktopTunnel::report(const DesktopTunnelStatus& status) const {
    if (m_status) m_status(status);
}

QCoro::Task<> DesktopTunnel::connect(QString profile, QStringList bypassRuleSets, bool ipv6Enabled,
                                     QString vlessUrl) {
    // A false start means the SOCKS port never answered, but a core process may exist, so it is
    // stopped before throwing.
    if (!co_await m_core.start(profile)) {
        report(DesktopTunnelStatus::disconnectedStatus());
        co_await m_core._stopXRay();
        throw DesktopTunnelException(
            DesktopTunnelFailure::xrayNotReady,
            QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(m_core.socksPort()));
    }

    // The error is only captured in the handler, because co_await may not appear inside a catch
    // block; the cleanup below needs it.
    std::exception_ptr failure;
    try {
        co_await runWinTunnel(QStringLiteral("socks://127.0.0.1:%1").arg(m_core.socksPort()),
                              vlessUrl, bypassRuleSets, ipv6Enabled);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        report(DesktopTunnelStatus::disconnectedStatus());
        try {
            co_await runWinTunnel(QString());
        } catch (...) {
            log(QStringLiteral("[VPN] tunnel teardown after failed start: ") +
                errorText(std::current_exception()));
        }
        co_await m_core._stopXRay();
        // The original start error is the one rethrown; a failing teardown only reaches the log.
        std::rethrow_exception(failure);
    }
    report(DesktopTunnelStatus::connectedStatus());
}

QCoro::Task<> DesktopTunnel::disconnect() {
    report(DesktopTunnelStatus::disconnectedStatus());
    try {
        co_await runWinTunnel(QString());
    } catch (...) {
        // Stopping never fails by design; anything unexpected only reaches the log.
        log(QStringLiteral("[VPN] tunnel teardown failed: ") + errorText(std::current_exception()));
    }
    co_await m_core._stopXRay();
}

QCoro::Task<> DesktopTunnel::runWinTunnel(QString socksAddress, std::optional<QString> vlessUrl,
                                          QStringList bypassRuleSets, bool ipv6Enabled) {
    if (socksAddress.isEmpty()) {
        co_await m_tun.stop();
        co_return;
    }
    // The address only says "start"; the port is the running core's.
    co_await m_tun.start(m_core.socksPort(), std::move(vlessUrl), std::move(bypassRuleSets),
                         ipv6Enabled);
}

}  // namespace kestova
