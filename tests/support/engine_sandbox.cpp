/*
 * Builds a throwaway engine setup for tests: a temporary root with a resources folder, a writable
 * service folder and a copy of the fake xray core, with environment variables telling the fake
 * tools and core where to keep their state and records. Engine objects come from the make* helpers
 * with options() pointing at the fake tools, and their log and status callbacks feed lists held by
 * the sandbox, which must therefore outlive them. The service-state setters and readers work on
 * plain files that the fake tools read and write. DefaultPortsLock serializes the fixed local
 * ports across concurrent test processes through a temporary lock file, and the destructor kills
 * any core still running.
 */
#include "support/engine_sandbox.h"
#include "links/xray_profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <vector>

namespace kestova::test {

namespace {
void writeText(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        // Throwing makes a failed setup step stop the test instead of leaving the fake tools with
        // stale state.
        throw std::runtime_error("cannot write " + path.toStdString());
    }
    file.write(text);
}
QByteArray readText(const QString& path) {
    QFile file(path);
    // An unreadable or missing file reads as empty, which callers treat as no records.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
}  // namespace

QString fakesDir() {
    // canonicalPath yields an empty string when the folder does not exist.
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../fakes"))
        .canonicalPath();
}

QString runtimeFilesDir() {
    return QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")).canonicalPath();
}

namespace {
QLockFile& portsLockFile() {
    // The lock file sits in the system temporary folder, so separate test processes on the same
    // machine contend for it.
    static QLockFile file(QDir::tempPath() + QStringLiteral("/kestova-engine-default-ports.lock"));
    return file;
}
// Counts nested holders within this process, so only the first takes the file lock and only the
// last releases it.
int g_portsHolders = 0;
}  // namespace

DefaultPortsLock::DefaultPortsLock() {
    // Waits up to 300000 ms for another process to release the ports.
    if (g_portsHolders++ == 0) portsLockFile().tryLock(300000);
}

DefaultPortsLock::~DefaultPortsLock() {
    if (--g_portsHolders == 0 && portsLockFile().isLocked()) portsLockFile().unlock();
}

bool DefaultPortsLock::locked() const {
    return portsLockFile().isLocked();
}

bool DefaultPortsLock::portsFree() {
    // A port counts as free only if it can be bound on localhost; each server closes as the loop
    // moves on, so nothing stays bound.
    for (quint16 port : {quint16(10808), quint16(10085)}) {
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, port)) return false;
    }
    return true;
}

EngineSandbox::EngineSandbox(ServiceControlKind kind) : m_kind(kind) {
    if (!m_root.isValid()) throw std::runtime_error("no temporary folder for the engine sandbox");
    m_resources = m_root.path() + QStringLiteral("/resources");
    m_writable = m_root.path() + QStringLiteral("/Kestova VPS");
    QDir().mkpath(m_resources);
    QDir().mkpath(m_writable);
    // A copy, not a link: the forced kill finds "our" cores by their executable file, and other
    // sandboxes running at the same time must not look like ours.
    const QString core = fakesDir() + QStringLiteral("/xray");
    if (!QFile::copy(core, corePath())) {
        throw std::runtime_error("the stand-in core is missing: " + core.toStdString());
    }
    // Copying may not keep the executable bit, so the owner permissions are set explicitly.
    QFile::setPermissions(corePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // As installed: the template the build places beside the executables.
    QFile::copy(runtimeFilesDir() + QStringLiteral("/tun.template.json"),
                m_resources + QStringLiteral("/tun.template.json"));
    // The fake service tools keep their state under this folder and the fake core appends one JSON
    // line per start to the record file.
    qputenv("FAKE_SERVICE_DIR", m_writable.toUtf8());
    qputenv("FAKE_XRAY_RECORD", (m_root.path() + QStringLiteral("/core-starts.jsonl")).toUtf8());
    // Clearing these lets no setting from an earlier sandbox leak into this one.
    qunsetenv("FAKE_XRAY_MODE");
    qunsetenv("FAKE_XRAY_DELAY_MS");
    qunsetenv("FAKE_XRAY_IGNORE_TERM");
}

EngineSandbox::~EngineSandbox() {
    const QList<qint64> left = runningCores();
    if (!left.isEmpty()) {
        ADD_FAILURE() << "cores left running: " << left.size();
        // Cores are killed after the failure is recorded so the next test does not inherit them;
        // the short sleep gives the kernel time to reap them.
        for (qint64 pid : left) ::kill(pid_t(pid), SIGKILL);
        QThread::msleep(50);
    }
    qunsetenv("FAKE_SERVICE_DIR");
    qunsetenv("FAKE_XRAY_RECORD");
    qunsetenv("FAKE_XRAY_MODE");
    qunsetenv("FAKE_XRAY_DELAY_MS");
    qunsetenv("FAKE_XRAY_IGNORE_TERM");
}

// Short pauses and polls keep the tests fast, while the long overall waits leave room for slow
// machines.
EngineTimings EngineSandbox::testTimings() {
    using namespace std::chrono_literals;
    EngineTimings t;
    t.socksDeadline = 10s;  // only used up by cases that set their own
    t.socksAttempt = 400ms;
    t.socksPause = 20ms;
    t.forceKillPause = 20ms;
    t.serviceStartWait = 10s;
    t.serviceStopWait = 10s;
    t.servicePoll = 5ms;
    t.serviceSettle = 30ms;
    t.hostLookup = 2s;
    t.probeDeadline = 10s;
    t.probeAttempt = 300ms;
    t.probePause = 20ms;
    t.toolLimit = 20s;
    return t;
}

EngineOptions EngineSandbox::options() const {
    EngineOptions options;
    options.timings = testTimings();
    const QString resources = m_resources;
    const QString writable = m_writable;
    // The lambdas capture copies of the paths, so they stay usable after the sandbox members
    // change.
    options.resourcesDir = [resources] { return std::optional<QString>(resources); };
    options.writableDir = [writable] { return writable; };
    options.serviceControl = m_kind;
    const QString fakes = fakesDir();
    options.tools.sc = fakes + QStringLiteral("/sc");
    options.tools.powershell = fakes + QStringLiteral("/powershell");
    options.tools.taskkill = fakes + QStringLiteral("/taskkill");
    options.tools.systemctl = fakes + QStringLiteral("/systemctl");
    // A fixed list with IPv4 loopback, IPv6 loopback and an IPv6 link-local address, so address
    // handling does not depend on the test machine.
    options.interfaceAddresses = [] {
        return QList<QHostAddress>{QHostAddress(QStringLiteral("127.0.0.1")),
                                   QHostAddress(QStringLiteral("::1")),
                                   QHostAddress(QStringLiteral("fe80::1"))};
    };
    return options;
}

EngineLogSink EngineSandbox::logSink() {
    // Captures this, so every object given this sink must be destroyed before the sandbox.
    return [this](const QString& line) { m_log << line; };
}

std::unique_ptr<DesktopTunnel> EngineSandbox::makeTunnel(EngineOptions options) {
    // Only the tunnel and the core runner bind the fixed ports, so only they take the lock, which
    // the sandbox then holds until it is destroyed.
    if (!m_ports) m_ports = std::make_unique<DefaultPortsLock>();
    return std::make_unique<DesktopTunnel>(
        logSink(), [this](const DesktopTunnelStatus& status) { m_statuses << status; },
        std::move(options));
}

std::unique_ptr<XrayCoreRunner> EngineSandbox::makeCoreRunner(EngineOptions options) {
    if (!m_ports) m_ports = std::make_unique<DefaultPortsLock>();
    return std::make_unique<XrayCoreRunner>(logSink(), std::move(options));
}

std::unique_ptr<TunService> EngineSandbox::makeTunService(EngineOptions options) {
    return std::make_unique<TunService>(logSink(), std::move(options));
}

std::unique_ptr<LinkProber> EngineSandbox::makeProber(EngineOptions options) {
    return std::make_unique<LinkProber>(logSink(), std::move(options));
}

QStringList EngineSandbox::logLines(const QString& prefix) const {
    QStringList lines;
    for (const QString& line : m_log) {
        if (line.startsWith(prefix)) lines << line;
    }
    return lines;
}

void EngineSandbox::installService(int state) {
    setServiceState(state);
}

void EngineSandbox::uninstallService() {
    // Without a state file, serviceState reports -1, meaning the service is not installed.
    QFile::remove(m_writable + QStringLiteral("/state"));
}

void EngineSandbox::setServiceMode(const QString& mode) {
    writeText(m_writable + QStringLiteral("/mode"), mode.toUtf8() + '\n');
}

void EngineSandbox::setGarbledScOutput(bool garbled) {
    const QString path = m_writable + QStringLiteral("/garbled");
    if (garbled) {
        writeText(path, "1\n");
    } else {
        QFile::remove(path);
    }
}

void EngineSandbox::setPendingQueries(int count) {
    writeText(m_writable + QStringLiteral("/pending-queries"), QByteArray::number(count) + '\n');
}

int EngineSandbox::serviceState() const {
    const QString path = m_writable + QStringLiteral("/state");
    if (!QFile::exists(path)) return -1;
    // Text that is not a number reads as 0.
    return readText(path).trimmed().toInt();
}

void EngineSandbox::setServiceState(int state) {
    writeText(m_writable + QStringLiteral("/state"), QByteArray::number(state) + '\n');
}

QStringList EngineSandbox::toolCalls() const {
    QStringList calls;
    // The fake tools append one line per call to this file, so each non-empty line is one call in
    // order.
    for (const QByteArray& line : readText(m_writable + QStringLiteral("/calls")).split('\n')) {
        if (!line.isEmpty()) calls << QString::fromUtf8(line);
    }
    return calls;
}

void EngineSandbox::writeServiceLog(const QStringList& lines) {
    writeText(m_writable + QStringLiteral("/singbox.log"), lines.join('\n').toUtf8() + '\n');
}

void EngineSandbox::setCoreMode(const QByteArray& mode, int delayMs) {
    if (mode.isEmpty()) {
        qunsetenv("FAKE_XRAY_MODE");
    } else {
        qputenv("FAKE_XRAY_MODE", mode);
    }
    // A delay of zero or less does not touch the delay variable.
    if (delayMs > 0) qputenv("FAKE_XRAY_DELAY_MS", QByteArray::number(delayMs));
}

void EngineSandbox::setCoreIgnoresTerminate(bool ignores) {
    if (ignores) {
        qputenv("FAKE_XRAY_IGNORE_TERM", "1");
    } else {
        qunsetenv("FAKE_XRAY_IGNORE_TERM");
    }
}

QList<EngineSandbox::CoreStart> EngineSandbox::coreStarts() const {
    QList<CoreStart> starts;
    const QByteArray text = readText(m_root.path() + QStringLiteral("/core-starts.jsonl"));
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty()) continue;
        // Each line is one JSON object with args, cwd and profile; a missing member reads as
        // empty.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        CoreStart start;
        for (const QJsonValue& value : object.value(QStringLiteral("args")).toArray()) {
            start.arguments << value.toString();
        }
        start.workingDirectory = object.value(QStringLiteral("cwd")).toString();
        start.profile = object.value(QStringLiteral("profile")).toString();
        starts << start;
    }
    return starts;
}

QList<qint64> EngineSandbox::runningCores() const {
    QList<qint64> pids;
    // An empty path means the core copy cannot be resolved, so no process is matched.
    const QString core = QFileInfo(corePath()).canonicalFilePath();
    if (core.isEmpty()) return pids;
    // Scans Linux /proc: each numeric folder is a process, and its exe link is compared with the
    // canonical path of this sandbox's own core copy.
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric) continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == core) pids << pid;
    }
    return pids;
}

// The stand-in core's own start: from starting it to its local port accepting a connection,
// the median of a few runs in seconds; -1 when it never listened.
double coreStartSeconds(const EngineSandbox& sandbox) {
    const QString link =
        QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@127.0.0.1:443?type=tcp#core");
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        // A new free port per run keeps runs from colliding with a core that is still closing.
        const int port = LinkProber::_ephemeralPort();
        QProcess core;
        core.setProgram(sandbox.corePath());
        core.setArguments({QStringLiteral("run"), QStringLiteral("-c"), QStringLiteral("stdin:")});
        QElapsedTimer clock;
        clock.start();
        core.start();
        if (!core.waitForStarted()) return -1;
        // The core reads its profile from stdin, so closing the write channel marks the end of the
        // profile.
        core.write(XrayProfile::probeProfile(link, port).toUtf8());
        core.closeWriteChannel();
        core.waitForBytesWritten();
        bool listening = false;
        // Each connection attempt waits up to 100 ms, and the loop stops at 10 s or once the core
        // exits.
        while (!listening && clock.elapsed() < 10000 && core.state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(port));
            listening = socket.waitForConnected(100);
            if (!listening) QThread::msleep(1);
        }
        const double elapsed = double(clock.nsecsElapsed()) / 1e9;
        core.kill();
        core.waitForFinished();
        if (!listening) return -1;
        runs.push_back(elapsed);
    }
    std::sort(runs.begin(), runs.end());
    // With five sorted runs the median is runs[2].
    return runs[runs.size() / 2];
}

}  // namespace kestova::test
