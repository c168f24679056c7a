#include "tunnel_desktop/desktop_tunnel.h"

#include <QAbstractSocket>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

#include "channel/encodable_value.h"
#include "core/async/async.h"
#include "core/build_settings.h"
#include "core/platform/platform_channels.h"
#include "core/log/log_service.h"
#include "tunnel_desktop/runtime_dirs.h"

#ifndef Q_OS_WIN
#include <signal.h>
#include <unistd.h>
#endif

namespace kestova {

namespace {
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
    if (value.is_number()) {
        const double number = value.get<double>();
        if (number == defaultSocksPort) return socks;
        if (number == defaultApiPort) return api;
    }
    return value;
}
}  // namespace

DesktopTunnel::Options::Options()
    : resourcesDir(&bundledResourcesDirNow),
      writableDir(&windowsWritableDir),
      serviceControl(platformServiceControl()),
      tools(ServiceTools::platformDefaults()),
      connectivityUrl(settings::connectivityUrl()),
      interfaceAddresses([] { return QNetworkInterface::allAddresses(); }),
      hostLookup(&DesktopTunnel::systemHostLookup) {}

DesktopTunnel::DesktopTunnel(LogSink log, StatusSink status, Options options)
    : m_log(std::move(log)),
      m_status(std::move(status)),
      m_options(std::move(options)),
      m_children(std::make_unique<QObject>()) {}

DesktopTunnel::~DesktopTunnel() {
    // Any core still running goes with the engine.
    for (QProcess* process : m_children->findChildren<QProcess*>()) {
        QObject::disconnect(process, nullptr, nullptr, nullptr);
        process->kill();
        process->waitForFinished(1000);
    }
}

void DesktopTunnel::log(const QString& line) const {
    if (m_log) m_log(line);
}

void DesktopTunnel::report(const DesktopTunnelStatus& status) const {
    if (m_status) m_status(status);
}

std::unique_ptr<ServiceControl> DesktopTunnel::serviceControl() const {
    return makeServiceControl(m_options.serviceControl, m_options.tools, m_options.writableDir(),
                              m_log, m_options.timings.toolLimit);
}

// ---- connection

QCoro::Task<> DesktopTunnel::connect(QString profile, QStringList bypassRuleSets, bool ipv6Enabled,
                                     QString vlessUrl) {
    m_socksPort = _pickFreePort(defaultSocksPort);
    const int apiPort = _pickFreePort(defaultApiPort);
    co_await _runXRay(_rewritePorts(profile, apiPort, m_socksPort));

    if (!co_await _waitForXraySocks()) {
        report(DesktopTunnelStatus::disconnectedStatus());
        co_await _stopXRay();
        throw DesktopTunnelException(
            DesktopTunnelFailure::xrayNotReady,
            QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(m_socksPort));
    }

    std::exception_ptr failure;
    try {
        co_await runWinTunnel(QStringLiteral("socks://127.0.0.1:%1").arg(m_socksPort), vlessUrl,
                              bypassRuleSets, ipv6Enabled);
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
        co_await _stopXRay();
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
    co_await _stopXRay();
}

int DesktopTunnel::_pickFreePort(int preferred) {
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

QString DesktopTunnel::_rewritePorts(const QString& text, int apiPort, int socksPort) {
    if (socksPort == defaultSocksPort && apiPort == defaultApiPort) return text;
    try {
        const auto document = nlohmann::ordered_json::parse(text.toStdString());
        return QString::fromStdString(withPorts(document, apiPort, socksPort).dump());
    } catch (const std::exception&) {
        // The core reports a broken profile better than we could.
        return text;
    }
}

QCoro::Task<> DesktopTunnel::_runXRay(QString profile) {
    if (m_core) co_return;
    const std::optional<QString> resources = m_options.resourcesDir();
    if (!resources) co_return;
    const QString writable = m_options.writableDir();
    const QString configPath = writable + QStringLiteral("/config.json");
    {
        QFile file(configPath);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(profile.toUtf8()) < 0 || !file.flush()) {
            throw std::runtime_error(QStringLiteral("cannot write %1: %2")
                                         .arg(configPath, file.errorString())
                                         .toStdString());
        }
    }

    auto* process = new QProcess(m_children.get());
    process->setProgram(*resources + QStringLiteral("/xray"));
    process->setArguments({QStringLiteral("run"), QStringLiteral("-c"), configPath});
    process->setWorkingDirectory(writable);
    process->setStandardInputFile(QProcess::nullDevice());

    // Wired before the start, so that a core that ends at once is seen ending.
    auto errors = std::make_shared<LineSplitter>(
        [this](const QString& line) { log(QStringLiteral("[xray] ") + line); });
    QObject::connect(process, &QProcess::readyReadStandardOutput, process,
                     [process] { process->readAllStandardOutput(); });
    QObject::connect(process, &QProcess::readyReadStandardError, process,
                     [process, errors] { errors->feed(process->readAllStandardError()); });
    QObject::connect(process, &QProcess::finished, m_children.get(),
                     [this, process, errors](int exitCode, QProcess::ExitStatus) {
                         errors->feed(process->readAllStandardError());
                         errors->finish();
                         if (m_core == process) m_core = nullptr;
                         if (exitCode != 0) {
                             log(QStringLiteral("[xray] exited with code %1").arg(exitCode));
                         }
                         process->deleteLater();
                     });

    auto pid = std::make_shared<qint64>(0);
    QObject::connect(process, &QProcess::started, process,
                     [process, pid] { *pid = process->processId(); });

    m_core = process;
    if (!co_await startChild(*process)) {
        const QString reason = process->errorString();
        if (m_core == process) m_core = nullptr;
        process->deleteLater();
        throw std::runtime_error(QStringLiteral("xray start failed: %1").arg(reason).toStdString());
    }
    co_await _assignPidToJob(m_log, *pid);
}

QCoro::Task<> DesktopTunnel::_assignPidToJob(LogSink log, qint64 pid) {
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
        if (!response.isSuccess()) failed(QString::fromStdString(response.describe()));
    } catch (...) {
        failed(errorText(std::current_exception()));
    }
}

QCoro::Task<bool> DesktopTunnel::_waitForXraySocks() {
    const auto deadline = Clock::now() + m_options.timings.socksDeadline;
    for (;;) {
        if (Clock::now() >= deadline || !m_core) co_return false;
        ConnectionAttempt attempt(m_socksPort, m_options.timings.socksAttempt);
        if (co_await attempt) co_return true;
        co_await async::sleep(m_options.timings.socksPause);
    }
}

QCoro::Task<> DesktopTunnel::_stopXRay() {
    if (!m_core) co_return;
    QPointer<QProcess> process = m_core;
    const qint64 pid = process->processId();
    process->terminate();
    m_core = nullptr;
    co_await forceKill(process, pid);
}

QCoro::Task<> DesktopTunnel::forceKill(QPointer<QProcess> process, qint64 pid) {
    if (m_options.serviceControl == ServiceControlKind::windowsTools) {
        co_await _windowsForceKill(pid);
    } else {
        co_await signalForceKill(process);
    }
}

QCoro::Task<> DesktopTunnel::_windowsForceKill(qint64 pid) {
    co_await async::sleep(m_options.timings.forceKillPause);
    const auto limit = m_options.timings.toolLimit;
    const QStringList byPid{QStringLiteral("/PID"), QString::number(pid), QStringLiteral("/F"),
                            QStringLiteral("/T")};
    const QStringList byImage{QStringLiteral("/IM"), QStringLiteral("xray.exe"),
                              QStringLiteral("/F")};
    try {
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

QCoro::Task<> DesktopTunnel::signalForceKill(QPointer<QProcess> process) {
    co_await async::sleep(m_options.timings.forceKillPause);
    // Through the handle: it signals only a child that has not been reaped, so a recycled
    // process id is never hit.
    if (process && process->state() != QProcess::NotRunning) process->kill();
#ifndef Q_OS_WIN
    // Then every core of this installation that is still around (probe cores included), and
    // nothing else: only processes whose executable is our own core file.
    if (const auto resources = m_options.resourcesDir()) {
        const QString core = QFileInfo(*resources + QStringLiteral("/xray")).canonicalFilePath();
        if (!core.isEmpty()) {
            const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
            for (const QString& entry : entries) {
                bool numeric = false;
                const qint64 pid = entry.toLongLong(&numeric);
                if (!numeric || pid <= 0 || pid == ::getpid()) continue;
                const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry));
                if (exe == core) ::kill(pid_t(pid), SIGKILL);
            }
        }
    }
#endif
    if (process) co_await waitForExit(*process, std::chrono::seconds(2));
}

}  // namespace kestova
