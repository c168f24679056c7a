#pragma once

#include <QCoroTask>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include "tunnel_desktop/engine_options.h"

namespace kestova {

// Measures how fast a server answers without touching the connection: each probe starts a
// short-lived core whose only inbound is a local HTTP proxy on a fresh port, sends one request
// through it to the connectivity check and kills it again. Probes may run side by side; the
// prober keeps the set of running ones so that stopProbes() reaches all of them. The prober must
// outlive the probes it has started.
class LinkProber {
public:
    using Clock = EngineClock;

    LinkProber(EngineLogSink log, EngineOptions options);
    ~LinkProber();
    LinkProber(const LinkProber&) = delete;
    LinkProber& operator=(const LinkProber&) = delete;

    // Milliseconds of one request through a short-lived core for the link, or -1 for any
    // failure. Never fails outward.
    QCoro::Task<int> probeLink(QString link);
    // Kills every running probe core.
    void stopProbes();
    int probeCount() const { return int(m_probes.size()); }

    void setTimings(const EngineTimings& timings) { m_options.timings = timings; }

    // ---- Steps (public so that each can be checked on its own).
    static int _ephemeralPort();
    static QString _probeProfile(const QString& link, int port);
    QCoro::Task<bool> _waitForProbePort(int port, Clock::time_point deadline,
                                        std::function<bool()> exited);
    QCoro::Task<int> _httpDelayVia(int port, Clock::time_point deadline);

private:
    struct Probe;

    void log(const QString& line) const;

    EngineLogSink m_log;
    EngineOptions m_options;
    std::deque<std::shared_ptr<Probe>> m_probes;
};

}  // namespace kestova
