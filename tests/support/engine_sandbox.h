#pragma once

#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

#include "tunnel/desktop_tunnel_status.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "tunnel_desktop/engine_options.h"
#include "tunnel_desktop/link_prober.h"
#include "tunnel_desktop/tun_service.h"
#include "tunnel_desktop/xray_core_runner.h"

namespace kestova::test {

// Where the stand-ins are built (<build>/fakes) and where the build places runtime files beside
// the executables (<build>/bin); both found from the running test or benchmark program.
QString fakesDir();
QString runtimeFilesDir();

// Held while an engine may connect: a connection first tries the profile's own local ports
// (10808 and 10085), and test programs run in parallel, so only one at a time may run engines.
// Holders in one process share the lock.
class DefaultPortsLock {
public:
    DefaultPortsLock();
    ~DefaultPortsLock();
    DefaultPortsLock(const DefaultPortsLock&) = delete;
    DefaultPortsLock& operator=(const DefaultPortsLock&) = delete;

    bool locked() const;
    // Whether both ports can be bound right now (another program may be using them).
    static bool portsFree();
};

// A private world for one engine or one of its pieces: a resources folder holding a copy of the
// stand-in core and the shipped "tun.template.json", a writable folder that also keeps the fake
// service's state, the fake tools, and sinks that record what the engine reports. The folders
// are removed, and any core of this sandbox still running is reported and killed, when it goes.
class EngineSandbox {
public:
    explicit EngineSandbox(ServiceControlKind kind = ServiceControlKind::windowsTools);
    ~EngineSandbox();
    EngineSandbox(const EngineSandbox&) = delete;
    EngineSandbox& operator=(const EngineSandbox&) = delete;

    const QString& resourcesDir() const { return m_resources; }
    const QString& writableDir() const { return m_writable; }
    QString corePath() const { return m_resources + QStringLiteral("/xray"); }

    // Short timings for tests; the ones that matter to a case are set by the case itself.
    static EngineTimings testTimings();
    // Options for an engine in this sandbox (fake tools, its folders, short timings).
    EngineOptions options() const;
    // A sink that records into log().
    EngineLogSink logSink();

    // An engine whose sinks record into log() and statuses(). The sandbox then holds the
    // DefaultPortsLock.
    std::unique_ptr<DesktopTunnel> makeTunnel() { return makeTunnel(options()); }
    std::unique_ptr<DesktopTunnel> makeTunnel(EngineOptions options);
    // The engine's pieces on their own, logging into log(). A core runner also takes the
    // DefaultPortsLock.
    std::unique_ptr<XrayCoreRunner> makeCoreRunner() { return makeCoreRunner(options()); }
    std::unique_ptr<XrayCoreRunner> makeCoreRunner(EngineOptions options);
    std::unique_ptr<TunService> makeTunService() { return makeTunService(options()); }
    std::unique_ptr<TunService> makeTunService(EngineOptions options);
    std::unique_ptr<LinkProber> makeProber() { return makeProber(options()); }
    std::unique_ptr<LinkProber> makeProber(EngineOptions options);

    QStringList& log() { return m_log; }
    QList<DesktopTunnelStatus>& statuses() { return m_statuses; }
    // Log lines that begin with the prefix.
    QStringList logLines(const QString& prefix) const;

    // ---- the fake TUN service
    void installService(int state = 1);
    void uninstallService();
    // "ok", "fail", "exit", "hang" or "refuse" (see tests/fakes/fake_service.sh).
    void setServiceMode(const QString& mode);
    void setGarbledScOutput(bool garbled);
    // How many queries still see the pending state after a start or stop request.
    void setPendingQueries(int count);
    // -1 when not installed.
    int serviceState() const;
    void setServiceState(int state);
    // Every tool invocation so far, e.g. "sc query KestovaVPNService".
    QStringList toolCalls() const;
    void writeServiceLog(const QStringList& lines);

    // ---- the stand-in core
    // FAKE_XRAY_MODE for the cores started from now on ("" serves normally).
    void setCoreMode(const QByteArray& mode, int delayMs = 0);
    // Whether the cores started from now on ignore the polite terminate request.
    void setCoreIgnoresTerminate(bool ignores);
    // One entry per core start: its arguments, working directory and profile.
    struct CoreStart {
        QStringList arguments;
        QString workingDirectory;
        QString profile;
    };
    QList<CoreStart> coreStarts() const;
    // Process ids of this sandbox's cores that are alive.
    QList<qint64> runningCores() const;

private:
    QTemporaryDir m_root;
    QString m_resources;
    QString m_writable;
    ServiceControlKind m_kind;
    QStringList m_log;
    QList<DesktopTunnelStatus> m_statuses;
    std::unique_ptr<DefaultPortsLock> m_ports;
};

// The stand-in core's own start: from starting it to its local port accepting a connection, the
// median of a few runs in seconds; -1 when it never listened. The part of a connection or a probe
// that is the core's, not the engine's (the benchmarks take it off).
double coreStartSeconds(const EngineSandbox& sandbox);

}  // namespace kestova::test
