/*
 * Asks the platform's service manager about the tunnel service, and starts or stops it by running
 * command-line tools: sc and PowerShell on Windows, systemctl elsewhere. Each ServiceControl
 * implementation reduces the tool output to one integer state. -1 means the service or the manager
 * is absent; an empty optional means the answer could not be used. makeServiceControl picks the
 * implementation from a ServiceControlKind, and the systemd one fixes its unit name from the user
 * name at construction. std::exception failures raised while running a tool are logged and become
 * empty or default results.
 */
#include "tunnel_desktop/service_control.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "core/log/log_service.h"

#ifndef Q_OS_WIN
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace kestova {

namespace {
QString trimmed(const QByteArray& bytes) {
    return QString::fromUtf8(bytes).trimmed();
}

// The same text for any error a tool run raises.
QString failureText(const std::exception& error) {
    return errorText(error);
}

// Whether a tool's exit code is the given Windows code. Outside Windows an exit status keeps only
// its low 8 bits, which is what the Windows tools' stand-ins can report there.
bool isExitCode(int actual, int windowsCode) {
#ifdef Q_OS_WIN
    return actual == windowsCode;
#else
    // For example 1060 & 0xff is 36, so an exit status of 36 matches 1060 here.
    return actual == (windowsCode & 0xff);
#endif
}
}  // namespace

ServiceControlKind platformServiceControl() {
#ifdef Q_OS_WIN
    return ServiceControlKind::windowsTools;
#else
    return ServiceControlKind::systemd;
#endif
}

ServiceTools ServiceTools::platformDefaults() {
    ServiceTools tools;
#ifdef Q_OS_WIN
    // Full paths: a bare name would also be looked up in the current and application folders.
    QString system = qEnvironmentVariable("SystemRoot");
    if (system.isEmpty()) system = QStringLiteral("C:\\Windows");
    system += QStringLiteral("\\System32\\");
    // Built from SystemRoot, or from C:\Windows when that variable is empty.
    tools.sc = system + QStringLiteral("sc.exe");
    tools.powershell = system + QStringLiteral("WindowsPowerShell\\v1.0\\powershell.exe");
    tools.taskkill = system + QStringLiteral("taskkill.exe");
    tools.systemctl = QStringLiteral("systemctl");
#else
    tools.sc = QStringLiteral("sc");
    tools.powershell = QStringLiteral("powershell");
    tools.taskkill = QStringLiteral("taskkill");
    tools.systemctl = QStringLiteral("systemctl");
#endif
    return tools;
}

std::optional<int> parseWinServiceState(const QString& text) {
    // Takes the first number directly followed by whitespace and a state name. For example "STATE
    // : 4 RUNNING" gives 4.
    static const QRegularExpression pattern(QStringLiteral(
        "(\\d+)\\s+(STOPPED|START_PENDING|STOP_PENDING|RUNNING|CONTINUE_PENDING|PAUSE_PENDING|"
        "PAUSED)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    bool ok = false;
    const int state = match.captured(1).toInt(&ok);
    // toInt fails on a number too large for an int, which yields nullopt.
    if (!ok) return std::nullopt;
    return state;
}

std::optional<int> parseSystemdServiceState(const QString& text) {
    QString load;
    QString active;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // 10 and 12 are the lengths of the two prefixes. When a key repeats, the later line wins.
        if (line.startsWith(QLatin1String("LoadState="))) load = line.mid(10);
        if (line.startsWith(QLatin1String("ActiveState="))) active = line.mid(12);
    }
    // Checked first, so "not-found" gives -1 whatever the ActiveState. An ActiveState not listed
    // below, or none at all, gives nullopt.
    if (load == QLatin1String("not-found")) return -1;
    if (active == QLatin1String("active") || active == QLatin1String("reloading")) return 4;
    if (active == QLatin1String("activating")) return 2;
    if (active == QLatin1String("deactivating")) return 3;
    if (active == QLatin1String("inactive") || active == QLatin1String("failed")) return 1;
    return std::nullopt;
}

namespace {
// Escapes one text the way systemd-escape does; slashes become dashes.
QString escapeForUnit(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    QString escaped;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == ':' || c == '_' || (c == '.' && i > 0);
        if (c == '/') {
            escaped += QLatin1Char('-');
        } else if (plain) {
            escaped += QLatin1Char(c);
        } else {
            escaped += QStringLiteral("\\x%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}
}  // namespace

QString systemdEscapePath(const QString& path) {
    QString cleaned = QDir::cleanPath(path);
    while (cleaned.startsWith(QLatin1Char('/'))) cleaned.remove(0, 1);
    while (cleaned.endsWith(QLatin1Char('/'))) cleaned.chop(1);
    if (cleaned.isEmpty()) return QStringLiteral("-");
    return escapeForUnit(cleaned);
}

QString systemdEscape(const QString& text) {
    return escapeForUnit(text);
}

std::optional<QString> systemdUnreachable(const ToolResult& answer) {
    // A run with exit code 0 is never treated as unreachable, whatever it prints.
    if (answer.exitCode == 0) return std::nullopt;
    // What systemctl prints in containers, under WSL1, with another init system, or when the
    // system bus is gone.
    static const char* const signs[] = {
        "System has not been booted with systemd", "Failed to connect to bus",
        "Failed to connect to system scope bus", "Failed to get D-Bus connection"};
    // Standard error is searched first, each trimmed line by its start. The first matching line is
    // returned as the reason.
    const QString text = QString::fromUtf8(answer.standardError + '\n' + answer.standardOutput);
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        for (const char* sign : signs) {
            if (line.startsWith(QLatin1String(sign))) return line;
        }
    }
    return std::nullopt;
}

QString currentUserName() {
#ifdef Q_OS_WIN
    return qEnvironmentVariable("USERNAME");
#else
    // sysconf can report no fixed size (-1), in which case 16384 bytes are used.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An error or an unknown user id gives an empty name.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return QString();
    }
    return QString::fromLocal8Bit(found->pw_name);
#endif
}

// ---- Windows tools

WindowsServiceControl::WindowsServiceControl(ServiceTools tools, LogSink log,
                                             std::chrono::milliseconds toolLimit)
    : m_tools(std::move(tools)), m_log(std::move(log)), m_toolLimit(toolLimit) {}

QCoro::Task<std::optional<int>> WindowsServiceControl::queryState() {
    ToolResult result;
    try {
        const QStringList arguments{QStringLiteral("query"), name};
        result = co_await runTool(m_tools.sc, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] sc query failed: ") + failureText(error));
        co_return std::nullopt;
    }
    // Exit code 1060 is reported as -1 before the output is looked at. Output the parser cannot
    // read falls back to the PowerShell query.
    if (isExitCode(result.exitCode, 1060)) co_return -1;
    if (const auto state = parseWinServiceState(QString::fromUtf8(result.standardOutput))) {
        co_return state;
    }
    co_return co_await queryStateViaPowerShell();
}

QCoro::Task<std::optional<int>> WindowsServiceControl::queryStateViaPowerShell() {
    ToolResult result;
    try {
        const QStringList arguments{
            QStringLiteral("-NoProfile"), QStringLiteral("-NonInteractive"),
            QStringLiteral("-Command"),
            QStringLiteral("(Get-Service -Name '%1' -ErrorAction SilentlyContinue).Status.value__")
                .arg(name)};
        result = co_await runTool(m_tools.powershell, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] Get-Service failed: ") + failureText(error));
        co_return std::nullopt;
    }
    const QString text = trimmed(result.standardOutput);
    // Empty output is reported as -1, and non-numeric output as nullopt.
    if (text.isEmpty()) co_return -1;
    bool ok = false;
    const int state = text.toInt(&ok);
    if (!ok) co_return std::nullopt;
    co_return state;
}

QCoro::Task<std::optional<ToolResult>> WindowsServiceControl::requestStart() {
    try {
        const QStringList arguments{QStringLiteral("start"), name};
        // The result is returned whatever its exit code; startAccepted is what judges that code.
        co_return co_await runTool(m_tools.sc, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] sc start failed: ") + failureText(error));
    }
    co_return std::nullopt;
}

bool WindowsServiceControl::startAccepted(int exitCode) const {
    // 0 or 1056 counts as accepted. Through isExitCode, 1056 is 32 outside Windows.
    return exitCode == 0 || isExitCode(exitCode, 1056);
}

QCoro::Task<> WindowsServiceControl::requestStop() {
    try {
        const QStringList arguments{QStringLiteral("stop"), name};
        // The exit code is ignored and only a thrown failure is logged, so the outcome is only
        // seen through queryState.
        co_await runTool(m_tools.sc, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] sc stop failed: ") + failureText(error));
    }
}

// ---- systemd

SystemdServiceControl::SystemdServiceControl(ServiceTools tools, const QString& userName,
                                             LogSink log, std::chrono::milliseconds toolLimit)
    : m_tools(std::move(tools)),
      m_unit(unitFor(userName)),
      m_log(std::move(log)),
      m_toolLimit(toolLimit) {}

QString SystemdServiceControl::unitFor(const QString& userName) {
    // For example the user name "svc user" gives "kestova-vpn@svc\x20user.service".
    return QStringLiteral("kestova-vpn@%1.service").arg(systemdEscape(userName));
}

QCoro::Task<std::optional<int>> SystemdServiceControl::queryState() {
    ToolResult result;
    try {
        const QStringList arguments{QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                    QStringLiteral("--property=ActiveState"), m_unit};
        result = co_await runTool(m_tools.systemctl, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] systemctl show failed: ") + failureText(error));
        // Without the program there is no systemd to ask; a hung one may answer next time.
        const bool missing = m_tools.systemctl.contains(QLatin1Char('/'))
                                 ? !QFileInfo(m_tools.systemctl).isExecutable()
                                 : QStandardPaths::findExecutable(m_tools.systemctl).isEmpty();
        co_return missing ? std::optional<int>(-1) : std::nullopt;
    }
    // Checked before the exit code: these messages come with a nonzero status, and mean there is
    // no systemd to ask, so they give -1 like a missing unit.
    if (const std::optional<QString> reason = systemdUnreachable(result)) {
        m_log(QStringLiteral("[VPN] systemd is not reachable: ") + *reason);
        co_return -1;
    }
    // Any other failure makes the answer unusable rather than absent.
    if (result.exitCode != 0) co_return std::nullopt;
    co_return parseSystemdServiceState(QString::fromUtf8(result.standardOutput));
}

QCoro::Task<std::optional<ToolResult>> SystemdServiceControl::requestStart() {
    try {
        // No blocking on the job: the engine watches the state with its own limits.
        const QStringList arguments{QStringLiteral("start"), QStringLiteral("--no-block"), m_unit};
        co_return co_await runTool(m_tools.systemctl, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] systemctl start failed: ") + failureText(error));
    }
    co_return std::nullopt;
}

QCoro::Task<> SystemdServiceControl::requestStop() {
    try {
        // Returns without waiting for the job, like start. The exit code is not examined.
        const QStringList arguments{QStringLiteral("stop"), QStringLiteral("--no-block"), m_unit};
        co_await runTool(m_tools.systemctl, arguments, m_toolLimit);
    } catch (const std::exception& error) {
        m_log(QStringLiteral("[VPN] systemctl stop failed: ") + failureText(error));
    }
}

std::unique_ptr<ServiceControl> makeServiceControl(ServiceControlKind kind,
                                                   const ServiceTools& tools,
                                                   const QString& userName,
                                                   ServiceControl::LogSink log,
                                                   std::chrono::milliseconds toolLimit) {
    // Any kind other than windowsTools gets the systemd implementation. Only that one uses
    // userName.
    if (kind == ServiceControlKind::windowsTools) {
        return std::make_unique<WindowsServiceControl>(tools, std::move(log), toolLimit);
    }
    return std::make_unique<SystemdServiceControl>(tools, userName, std::move(log), toolLimit);
}

}  // namespace kestova
