/*
 * Measures a server's delay by probing a link through a shared desktop engine with a time cap. A
 * timeout or any exception becomes -1, and an exception is also logged.
 */
#include "services/desktop_probe.h"

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {

DesktopProbe::DesktopProbe(std::shared_ptr<DesktopTunnel> engine, std::chrono::milliseconds cap)
    : m_engine(std::move(engine)), m_cap(cap) {}

DesktopProbe::~DesktopProbe() = default;

QCoro::Task<int> DesktopProbe::probeConfigUrl(QString configUrl) {
    try {
        const std::optional<int> delay = co_await async::withTimeout(m_engine->probeLink(configUrl), m_cap);
        // An empty result means the cap ran out first.
        co_return delay.value_or(-1);
    } catch (...) {
        logger().error(QStringLiteral("[Probe] desktop probe failed"), errorText(std::current_exception()));
    }
    co_return -1;
}

void DesktopProbe::stopProbes() { m_engine->stopProbes(); }

}  // namespace kestova
