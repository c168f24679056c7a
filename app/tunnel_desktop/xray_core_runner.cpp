/*
 * Runs an xray child process for the connection and shuts it down. start picks a SOCKS and an API
 * port, preferring 10808 and 10085, rewrites the profile's JSON so that numbers equal to those
 * defaults become the chosen ports, and writes the result to "config.json". It then launches "xray
 * run -c" on that file and polls the SOCKS port until it accepts a connection. m_core is the
 * shared state: it is set just before the child starts, and cleared by the finished handler, by a
 * failed start or by _stopXRay. Stopping sends terminate, then, after a pause, force-kills either
 * through taskkill or through the process handle followed by a sweep of installed cores.
 */
#include "tunnel_desktop/xray_core_runner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>

#include "channel/encodable_value.h"
#include "core/async/async.h"
#include "core/log/log_service.h"
#include "core/platform/platform_channels.h"
#include "tunnel_desktop/child_process.h"
#include "tunnel_desktop/installed_cores.h"
#include "tunnel_desktop/private_file.h"

namespace kestova {

namespace {
// The profile's own SOCKS and API ports; numbers with these values are the ones withPorts
// replaces.
constexpr int defaultSocksPort = 10808;
constexpr int defaultApiPort = 10085;

// Numbers equal to the profile's two local ports take the chosen ones, at every depth.
nlohmann::ordered_json withPorts(const nlohmann::ordered_json& value, int api, int socks) {
    if (value.is_object()) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (auto it = value.begin(); it != value.end(); ++it) {
            object[it.key()] = withPorts(it.value(), api, socks);
        }
        return object;
    }
    if (value.is_array()) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& element : value) list.push_back(withPorts(element, api, socks));
        return list;
    }
    // Compared as a double, so both 10808 and 10808.0 match. Objects are rebuilt by inserting keys
    // in iteration order, so ordered_json keeps the profile's key order.
    if (value.is_number()) {
        const double number = value.get<double>();
        if (number == defaultSocksPort) return socks;
        if (number == defaultApiPort) return api;
    }
    return value;
}
}  // namespace

// m_children is a plain QObject owned by the runner; deleting it deletes any QProcess still
// parented to it, along with the connections that use it as context.
XrayCoreRunner::XrayCoreRunner(EngineLogSink log, EngineOptions options)
    : m_log(std::move(log)),
      m_options(std::move(options)),
      m_children(std::make_unique<QObject>()) {}

XrayCoreRunner::~XrayCoreRunner() {
    // Each child is disconnected first so that the finished handler, which touches this runner,
    // cannot run during teardown. It is then killed and waited for up to 1000 ms.
    for (QProcess* process : m_children->findChildren<QProcess*>()) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        process->kill();
        process->waitForFinished(1000);
    }
}

void XrayCoreRunner::log(const QString& line) const {
    if (m_log) m_log(line);
}

QCoro::Task<bool> XrayCoreRunner::start(QString profile) {
    // m_socksPort is stored before anything can throw, so socksPort() gives the chosen port even
    // after a failed start. For example, if 10808 is busy and the system assigns 53000, every
    // 10808 in the profile becomes 53000.
    m_socksPort = _pickFreePort(defaultSocksPort);
    const int apiPort = _pickFreePort(defaultApiPort);
    co_await _runXRay(_rewritePorts(profile, apiPort, m_socksPort));
    co_return co_await _waitForXraySocks();
}

int XrayCoreRunner::_pickFreePort(int preferred) {
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, quint16(preferred))) {
            probe.close();
            return preferred;
        }
    }
    QTcpServer any;
    if (!any.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error(
            QStringLiteral("no free local port: %1").arg(any.errorString()).toStdString());
    }
    const int assigned = any.serverPort();
    any.close();
    log(QStringLiteral("[VPN] port %1 is busy, using %2 instead").arg(preferred).arg(assigned));
    return assigned;
}

QString XrayCoreRunner::_rewritePorts(const QString& text, int apiPort, int socksPort) {
    // When both defaults were free, the text passes through unchanged and is not even
    // re-serialized.
    if (socksPort == defaultSocksPort && apiPort == defaultApiPort) return text;
    try {
        const auto document = nlohmann::ordered_json::parse(text.toStdString());
        // dump() writes compact JSON, so the profile's original formatting is lost.
        return QString::fromStdString(withPorts(document, apiPort, socksPort).dump());
    } catch (const std::exception&) {
        // The core reports a broken profile better than we could.
        return text;
    }
}

QCoro::Task<> XrayCoreRunner::_runXRay(QString profile) {
    // A core that is already running is kept; a second start neither rewrites "config.json" nor
    // spawns another process.
    if (m_core) co_return;
    const std::optional<QString> resources = m_options.resourcesDir();
    // Without a resources directory nothing starts. m_core stays null, so _waitForXraySocks
    // returns false at once.
    if (!resources) co_return;
    const QString writable = m_options.writableDir();
    const QString configPath = writable + QStringLiteral("/config.json");
    writePrivateFile(configPath, profile.toUtf8());

    auto* process = new QProcess(m_children.get());
    process->setProgram(*resources + QStringLiteral("/xray"));
    process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), configPath});
    process->setWorkingDirectory(writable);
    process->setStandardInputFile(QProcess::nullDevice());

    // Wired before the start, so that a core that ends at once is seen ending.
    auto errors = std::make_shared<LineSplitter>(
        [this](const QString& line) { log(QStringLiteral("[xray] ") + line); });
    // Standard output is read and discarded so that it does not accumulate; only standard error is
    // logged, line by line.
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, errors] { errors->feed(process->readAllStandardError()); });
    // On exit, the handler drains any remaining standard error and flushes a partial last line. It
    // clears m_core only if m_core still points to this process, logs an abnormal ending, and
    // deletes the process later.
    QObject::connect(process, &QProcess::finished, m_children.get(),
                     [this, process, errors](int exitCode, QProcess::ExitStatus status) {
                         errors->feed(process->readAllStandardError());
                         errors->finish();
                         if (m_core == process) m_core = nullptr;
                         if (const auto ending = abnormalEnding(exitCode, status)) {
                             log(QStringLiteral("[xray] ") + *ending);
                         }
                         process->deleteLater();
                     });

    // Shared because the started handler outlives this frame; it stays 0 if started never fires.
    auto pid = std::make_shared<qint64>(0);
    QObject::connect(process, &QProcess::started, process,
                     [process, pid] { *pid = process->processId(); });

    // Set before startChild so that a finished signal emitted during the start already clears it.
    m_core = process;
    if (!co_await startChild(*process)) {
        const QString reason = process->errorString();
        // The finished handler may already have cleared or replaced m_core, so it is reset only
        // when it still points to this process.
        if (m_core == process) m_core = nullptr;
        process->deleteLater();
        throw std::runtime_error(QStringLiteral("xray start failed: %1").arg(reason).toStdString());
    }
    co_await _assignPidToJob(m_log, *pid);
}

QCoro::Task<> XrayCoreRunner::_assignPidToJob(EngineLogSink log, qint64 pid) {
    // Captures by reference; log and pid are coroutine parameters and live for the whole call.
    const auto failed = [&](const QString& why) {
        if (log) log(QStringLiteral("[VPN] assignPidToJob(%1) failed: %2").arg(pid).arg(why));
    };
    try {
        // The codec's usual choice for an integer: 32 bits when it fits.
        const channel::EncodableValue pidValue = pid >= INT32_MIN && pid <= INT32_MAX
                                                     ? channel::EncodableValue(std::int32_t(pid))
                                                     : channel::EncodableValue(std::int64_t(pid));
        channel::EncodableMap arguments;
        arguments[channel::EncodableValue("pid")] = pidValue;
        const channel::MethodResponse response = co_await invokePlatformMethod(
            "kestova/desktop", "assignPidToJob", channel::EncodableValue(std::move(arguments)));
        // A non-success response is only logged, like any exception below, so start carries on
        // even when binding fails.
        if (!response.isSuccess()) failed(QString::fromStdString(response.describe()));
    } catch (...) {
        failed(errorText(std::current_exception()));
    }
}

QCoro::Task<bool> XrayCoreRunner::_waitForXraySocks() {
    // Each attempt is bounded by socksAttempt and followed by a socksPause sleep, until
    // socksDeadline passes.
    const auto deadline = EngineClock::now() + m_options.timings.socksDeadline;
    for (;;) {
        // The finished handler clears m_core, so a core that exits ends the wait at once instead
        // of running out the deadline.
        if (EngineClock::now() >= deadline || !m_core) co_return false;
        ConnectionAttempt attempt(m_socksPort, m_options.timings.socksAttempt);
        if (co_await attempt) co_return true;
        co_await async::sleep(m_options.timings.socksPause);
    }
}

QCoro::Task<> XrayCoreRunner::_stopXRay() {
    if (!m_core) co_return;
    // The QPointer lets the later kill see null if the finished handler has already deleted the
    // process; the pid is read before terminate.
    QPointer<QProcess> process = m_core;
    const qint64 pid = process->processId();
    process->terminate();
    // Cleared at once, so hasCoreProcess() is false and a new start may spawn a core while this
    // one is still being killed.
    m_core = nullptr;
    co_await forceKill(process, pid);
}

QCoro::Task<> XrayCoreRunner::forceKill(QPointer<QProcess> process, qint64 pid) {
    // The kill method follows the configured service-control kind, not the build platform.
    if (m_options.serviceControl == ServiceControlKind::windowsTools) {
        co_await _windowsForceKill(pid);
    } else {
        co_await signalForceKill(process);
    }
}

QCoro::Task<> XrayCoreRunner::_windowsForceKill(qint64 pid) {
    // The pause gives terminate time to work before the force kill.
    co_await async::sleep(m_options.timings.forceKillPause);
    const auto limit = m_options.timings.toolLimit;
    const QStringList byPid{QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F"),
                            QStringLiteral("/T")};
    const QStringList byImage{QStringLiteral("/IM"), QStringLiteral("xray.exe"),
                              QStringLiteral("/F")};
    try {
        // First the pid and its child tree, then any process with the image name "xray.exe". Each
        // failure is logged separately, so the second command runs even when the first throws.
        co_await runTool(m_options.tools.taskkill, byPid, limit);
    } catch (const std::exception& error) {
        log(QStringLiteral("[VPN] taskkill /PID %1 failed: %2").arg(pid).arg(errorText(error)));
    }
    try {
        co_await runTool(m_options.tools.taskkill, byImage, limit);
    } catch (const std::exception& error) {
        log(QStringLiteral("[VPN] taskkill /IM xray.exe failed: ") + errorText(error));
    }
}

QCoro::Task<> XrayCoreRunner::signalForceKill(QPointer<QProcess> process) {
    co_await async::sleep(m_options.timings.forceKillPause);
    // Through the handle: it signals only a child that has not been reaped, so a recycled
    // process id is never hit.
    if (process && process->state() != QProcess::NotRunning) process->kill();
    // Then every other core of this installation that is still around (probe cores included),
    // and nothing else.
    if (const auto resources = m_options.resourcesDir()) {
        killInstalledCores(QFile::encodeName(*resources).toStdString(), 0);
    }
    // Waits up to 2 s for the handle's process to end.
    if (process) co_await waitForExit(*process, std::chrono::seconds(2));
}

}  // namespace kestova
