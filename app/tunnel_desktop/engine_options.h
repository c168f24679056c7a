#pragma once

#include <QCoroTask>
#include <QHostAddress>
#include <QList>
#include <QSslConfiguration>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "tunnel_desktop/service_control.h"

namespace kestova {

// What the pieces of the desktop engine (core runner, TUN service, link prober) share: the log
// sink every engine line goes to, the clock of their deadlines, their timings and their view of
// the platform.

using EngineLogSink = std::function<void(const QString&)>;
using EngineClock = std::chrono::steady_clock;

// Every duration of the engine; the defaults are the product's.
struct EngineTimings {
    std::chrono::milliseconds socksDeadline{15000};
    std::chrono::milliseconds socksAttempt{400};
    std::chrono::milliseconds socksPause{250};
    std::chrono::milliseconds forceKillPause{500};
    std::chrono::milliseconds serviceStartWait{10000};
    std::chrono::milliseconds serviceStopWait{15000};
    std::chrono::milliseconds servicePoll{250};
    std::chrono::milliseconds serviceSettle{2000};
    std::chrono::milliseconds hostLookup{4000};
    std::chrono::milliseconds probeDeadline{10000};
    std::chrono::milliseconds probeAttempt{300};
    std::chrono::milliseconds probePause{100};
    // Longest run of one service tool ("sc", "powershell", "taskkill", "systemctl"); a tool
    // that hangs is killed and counts as not runnable.
    std::chrono::milliseconds toolLimit{60000};
};

// What the engine works with. The defaults are the product's: the platform's directories,
// tools and service control, and the build's connectivity check.
struct EngineOptions {
    EngineOptions();
    EngineTimings timings;
    // The resources directory (core executable, "tun.template.json", "srss/").
    std::function<std::optional<QString>()> resourcesDir;
    // The writable directory ("config.json", "tun.json", "singbox.log", "cache.db").
    std::function<QString()> writableDir;
    ServiceControlKind serviceControl;
    ServiceTools tools;
    // The user whose instance of the systemd unit runs the TUN service.
    QString serviceUser;
    // The TUN device's name written into "tun.json"; absent keeps the template's. On Linux
    // each user's service gets its own device, so that two users' services do not collide.
    std::optional<QString> tunInterfaceName;
    // The connectivity check the probes request through their cores.
    QString connectivityUrl;
    // Adjusts the TLS configuration of the probe request (tests trust a local CA here).
    std::function<void(QSslConfiguration&)> tlsConfiguration;
    // The machine's interface addresses, for the IPv6 check; may throw.
    std::function<QList<QHostAddress>()> interfaceAddresses;
    // Resolves a host name (all address families) within the given time; fails with the
    // reason otherwise.
    std::function<QCoro::Task<QList<QHostAddress>>(QString, std::chrono::milliseconds)> hostLookup;
};

// The system's DNS lookup, aborted when the time runs out.
QCoro::Task<QList<QHostAddress>> systemHostLookup(QString host, std::chrono::milliseconds limit);

}  // namespace kestova
