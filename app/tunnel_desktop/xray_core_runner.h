#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <memory>

#include "tunnel_desktop/engine_options.h"

namespace kestova {

// Runs the connection's xray core: free local ports, the profile in "config.json", the child
// process bound to the host's lifetime, the wait for its SOCKS port, and the forced kill. At most
// one core runs per runner; the engine has one runner. Everything runs on the UI thread.
class XrayCoreRunner {
public:
    XrayCoreRunner(EngineLogSink log, EngineOptions options);
    // A core still running goes with the runner.
    ~XrayCoreRunner();
    XrayCoreRunner(const XrayCoreRunner&) = delete;
    XrayCoreRunner& operator=(const XrayCoreRunner&) = delete;

    // Picks the SOCKS and API ports (stored at once), writes the profile with those ports and
    // starts the core, then waits for its SOCKS port: true once it accepts a connection, false
    // when it did not in time or no core runs. Fails with the error of a step (no free port,
    // profile not writable, core not startable).
    QCoro::Task<bool> start(QString profile);

    // The SOCKS port of the last start (10808 before the first); kept after the core ends.
    int socksPort() const { return m_socksPort; }
    bool hasCoreProcess() const { return m_core != nullptr; }
    void setTimings(const EngineTimings& timings) { m_options.timings = timings; }

    // ---- Steps, in the order used (public so that each can be checked on its own).
    int _pickFreePort(int preferred);
    static QString _rewritePorts(const QString& text, int apiPort, int socksPort);
    QCoro::Task<> _runXRay(QString profile);
    // Binds a child to the host's lifetime through the desktop channel; failures are only
    // logged. Probe cores are bound the same way.
    static QCoro::Task<> _assignPidToJob(EngineLogSink log, qint64 pid);
    QCoro::Task<bool> _waitForXraySocks();
    // Terminates the core and then kills it for good; nothing without a core.
    QCoro::Task<> _stopXRay();
    QCoro::Task<> _windowsForceKill(qint64 pid);

private:
    void log(const QString& line) const;
    QCoro::Task<> forceKill(QPointer<QProcess> process, qint64 pid);
    QCoro::Task<> signalForceKill(QPointer<QProcess> process);

    EngineLogSink m_log;
    EngineOptions m_options;
    // Parent of the core process and context of its signal connections, so that both end with
    // the runner.
    std::unique_ptr<QObject> m_children;
    QPointer<QProcess> m_core;
    int m_socksPort = 10808;
};

}  // namespace kestova
