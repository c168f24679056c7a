/*
 * Stops the service and ends the cores left in this installation's folder when the program exits,
 * with every wait bounded. run marks the instance done, calls stopService, then hands killCoresIn
 * the folder in native form and the per-core wait, and logs a summary from the Report. On Windows
 * stopService hands the stop to stopWindowsService. Elsewhere it reads the unit's state with
 * systemctl show, asks for a stop unless the state reads 3, and polls until the state is 1 or the
 * poll budget runs out, each tool run bounded by runTool.
 */
#include "exit_cleanup.h"

#include <QDir>
#include <QProcess>
#include <QThread>

#include "core/log/log_service.h"
#include "native_cleanup.h"
#include "tunnel_desktop/runtime_dirs.h"
#include "tunnel_desktop/service_control.h"

namespace kestova::host {

namespace {

// Clamps negative durations to 0 before narrowing to Qt's int milliseconds, so -5 ms becomes 0.
int msec(std::chrono::milliseconds duration) {
    return static_cast<int>(std::max<qint64>(0, duration.count()));
}

#ifndef Q_OS_WIN
// One bounded run of the service tool; its standard output, nothing when it failed or hung.
std::optional<QString> runTool(const QString& program, const QStringList& arguments,
                               std::chrono::milliseconds limit) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // Input comes from the null device, so the tool reads end of input and never waits on it;
    // standard error is dropped, leaving only standard output to read.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    // Each wait gets the full limit, so with the default 1000 ms a hung run can take up to 2000 ms
    // before the kill, plus up to 1000 ms more for it to end.
    if (!process.waitForStarted(msec(limit)) || !process.waitForFinished(msec(limit))) {
        process.kill();
        process.waitForFinished(msec(limit));
        return std::nullopt;
    }
    // A crash or a non-zero exit gives the same nullopt as a hang, so callers cannot tell them
    // apart.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}
#endif

}  // namespace

ExitCleanup::Target ExitCleanup::Target::forThisProcess() {
    Target target;
#ifdef Q_OS_WIN
    target.windowsService = WindowsServiceControl::name;
#else
    // With no known resources folder the cores folder stays empty.
    target.coresFolder = bundledResourcesDirNow().value_or(QString());
    target.systemctl = ServiceTools::platformDefaults().systemctl;
    target.unit = SystemdServiceControl::unitFor(currentUserName());
#endif
    return target;
}

ExitCleanup::ExitCleanup(Target target, Timings timings)
    : m_target(std::move(target)), m_timings(timings) {}

ExitCleanup::Report ExitCleanup::run() {
    Report report;
    // Later calls do nothing and return a default Report, whose ran is false.
    if (m_done) return report;
    m_done = true;
    report.ran = true;
    stopService(report);
    // The folder is passed on as a wide string on Windows and in the file system's encoding
    // elsewhere.
    const QString folder = QDir::toNativeSeparators(m_target.coresFolder);
#ifdef Q_OS_WIN
    report.coresEnded = killCoresIn(folder.toStdWString(), msec(m_timings.coreWait));
#else
    report.coresEnded =
        killCoresIn(QFile::encodeName(folder).toStdString(), msec(m_timings.coreWait));
#endif
    logger().info(
        QStringLiteral("[Host] Exit cleanup: service state %1 after %2 polls, %3 cores ended")
            .arg(report.serviceState ? QString::number(*report.serviceState)
                                     : QStringLiteral("unknown"))
            .arg(report.servicePolls)
            .arg(report.coresEnded));
    return report;
}

void ExitCleanup::stopService(Report& report) {
#ifdef Q_OS_WIN
    if (m_target.windowsService.isEmpty()) return;
    const ServiceStopOutcome outcome = stopWindowsService(
        m_target.windowsService.toStdWString(), m_timings.servicePolls, msec(m_timings.pollPause));
    // A service that cannot be opened leaves the report at no polls, no stop request and an
    // unknown state.
    if (!outcome.opened) return;
    report.stopRequested = true;
    report.servicePolls = outcome.polls;
    // A state of 0 is not recorded, so serviceState stays empty.
    if (outcome.state != 0) report.serviceState = int(outcome.state);
#else
    if (m_target.systemctl.isEmpty() || m_target.unit.isEmpty()) return;
    auto query = [this]() -> std::optional<int> {
        const QStringList arguments{QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                    QStringLiteral("--property=ActiveState"), m_target.unit};
        const std::optional<QString> output =
            runTool(m_target.systemctl, arguments, m_timings.toolLimit);
        if (!output) return std::nullopt;
        // query yields none when the tool fails, hangs or its output gives no state.
        return parseSystemdServiceState(*output);
    };
    report.serviceState = query();
    // Not installed, already stopped or unreadable: nothing to stop. (A stop request for a
    // service that is not running would only risk a password prompt after the window is gone.)
    if (!report.serviceState || *report.serviceState == 1 || *report.serviceState == -1) return;
    // At state 3 no stop is sent, but the polls below still wait for state 1.
    if (*report.serviceState != 3) {
        // Asked without blocking on the job and without a password prompt; the polls below
        // bound the wait.
        const QStringList arguments{QStringLiteral("stop"), QStringLiteral("--no-block"),
                                    QStringLiteral("--no-ask-password"), m_target.unit};
        // The tool's own result is ignored, so stopRequested is set even when the request failed;
        // the polls decide what the report shows.
        runTool(m_target.systemctl, arguments, m_timings.toolLimit);
        report.stopRequested = true;
    }
    // With the defaults this is at most 20 polls with 100 ms pauses, 2 s of pauses plus each
    // query's own tool time. The loop stops early at state 1.
    while (report.servicePolls < m_timings.servicePolls && report.serviceState != 1) {
        QThread::msleep(static_cast<unsigned long>(msec(m_timings.pollPause)));
        ++report.servicePolls;
        const std::optional<int> state = query();
        // A failed query ends the polling and keeps the last state that was read.
        if (!state) break;
        report.serviceState = state;
    }
#endif
}

}  // namespace kestova::host
