#pragma once

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "tunnel_desktop/child_process.h"

namespace kestova {

// How the TUN service is driven: the Windows service tools, or systemd on Linux.
enum class ServiceControlKind { windowsTools, systemd };

// The variant of the platform the program runs on.
ServiceControlKind platformServiceControl();

// Programs the engine runs. The defaults are the real tools of each platform; tests point
// them at stand-ins.
struct ServiceTools {
    QString sc;
    QString powershell;
    QString taskkill;
    QString systemctl;

    static ServiceTools platformDefaults();
};

// Queries, starts and stops the TUN service. States use the Windows service state numbers
// (1 stopped, 2 start pending, 3 stop pending, 4 running, 5 continue pending, 6 pause pending,
// 7 paused), -1 for a service that is not installed and no value for one that cannot be read.
class ServiceControl {
public:
    using LogSink = std::function<void(const QString&)>;
    virtual ~ServiceControl() = default;

    // The name the logs use for the service.
    virtual QString serviceName() const = 0;
    // The start tool as the logs write it: "sc start" or "systemctl start".
    virtual QString startToolText() const = 0;

    // A fresh query; logs and answers no value when the tool cannot be run.
    virtual QCoro::Task<std::optional<int>> queryState() = 0;
    // Asks the service to start; no value when the tool could not be run (logged).
    virtual QCoro::Task<std::optional<ToolResult>> requestStart() = 0;
    // Whether the start tool's exit code means "started" or "already running".
    virtual bool startAccepted(int exitCode) const = 0;
    // Asks the service to stop; logs when the tool cannot be run.
    virtual QCoro::Task<> requestStop() = 0;
};

// "sc" with "powershell" as the fallback query, for the Windows service KestovaVPNService.
class WindowsServiceControl : public ServiceControl {
public:
    static inline const QString name = QStringLiteral("KestovaVPNService");

    WindowsServiceControl(ServiceTools tools, LogSink log, std::chrono::milliseconds toolLimit);

    QString serviceName() const override { return name; }
    QString startToolText() const override { return QStringLiteral("sc start"); }
    QCoro::Task<std::optional<int>> queryState() override;
    QCoro::Task<std::optional<ToolResult>> requestStart() override;
    bool startAccepted(int exitCode) const override;
    QCoro::Task<> requestStop() override;

    // The Get-Service query used when "sc query" gives no readable state.
    QCoro::Task<std::optional<int>> queryStateViaPowerShell();

private:
    ServiceTools m_tools;
    LogSink m_log;
    std::chrono::milliseconds m_toolLimit;
};

// "systemctl" on the template unit "kestova-vpn@.service". The instance names the user, and the
// unit runs sing-box as that user on the "tun.json" in the user's data folder.
class SystemdServiceControl : public ServiceControl {
public:
    SystemdServiceControl(ServiceTools tools, const QString& userName, LogSink log,
                          std::chrono::milliseconds toolLimit);

    QString serviceName() const override { return m_unit; }
    QString startToolText() const override { return QStringLiteral("systemctl start"); }
    // Also -1 when no systemd can be reached (no systemctl, systemd not running, no bus): such
    // a machine has no service to start, and every later call would fail the same way.
    QCoro::Task<std::optional<int>> queryState() override;
    QCoro::Task<std::optional<ToolResult>> requestStart() override;
    bool startAccepted(int exitCode) const override { return exitCode == 0; }
    QCoro::Task<> requestStop() override;

    // The unit instance of a user.
    static QString unitFor(const QString& userName);

private:
    ServiceTools m_tools;
    QString m_unit;
    LogSink m_log;
    std::chrono::milliseconds m_toolLimit;
};

// `userName` names the systemd instance; the Windows service has one name for all.
std::unique_ptr<ServiceControl> makeServiceControl(ServiceControlKind kind,
                                                   const ServiceTools& tools,
                                                   const QString& userName,
                                                   ServiceControl::LogSink log,
                                                   std::chrono::milliseconds toolLimit);

// The state number in "sc query" output: the first "<n>  <STATE NAME>"; no value without one.
std::optional<int> parseWinServiceState(const QString& text);

// The state number in "systemctl show" output (LoadState and ActiveState lines).
std::optional<int> parseSystemdServiceState(const QString& text);

// systemd's escaping of a path into a unit instance name ("systemd-escape --path").
QString systemdEscapePath(const QString& path);
// systemd's escaping of a text into a unit instance name ("systemd-escape").
QString systemdEscape(const QString& text);

// Why systemctl could not reach a running systemd, from its answer (the first line of its
// complaint); no value for any other answer.
std::optional<QString> systemdUnreachable(const ToolResult& answer);

// The name of the user this process runs as (its effective user id); empty when unknown.
QString currentUserName();

}  // namespace kestova
