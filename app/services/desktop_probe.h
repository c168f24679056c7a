#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>

namespace kestova {

class DesktopTunnel;

// Server delay checks through the desktop engine: one probe capped at 11 s, every failure -1.
// The ping holder measures through this.
class DesktopProbe {
public:
    explicit DesktopProbe(std::shared_ptr<DesktopTunnel> engine,
                          std::chrono::milliseconds cap = std::chrono::seconds(11));
    ~DesktopProbe();

    // Milliseconds of one request through the server of the canonical link, or -1.
    QCoro::Task<int> probeConfigUrl(QString configUrl);
    void stopProbes();

private:
    std::shared_ptr<DesktopTunnel> m_engine;
    std::chrono::milliseconds m_cap;
};

}  // namespace kestova
