#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

#include "tunnel_desktop/engine_options.h"
#include "tunnel_desktop/tun_json_patch.h"

namespace kestova {

class ServiceControl;

// Drives the TUN service that sends the machine's traffic into the core's SOCKS port: writes
// "tun.json" from the template before a start, starts the service, checks that it stays up, and
// stops it. It keeps no state of the service: every decision comes from a fresh query.
class TunService {
public:
    TunService(EngineLogSink log, EngineOptions options);
    ~TunService();
    TunService(const TunService&) = delete;
    TunService& operator=(const TunService&) = delete;

    // Starts the service for a core listening on the SOCKS port, with a fresh "tun.json" when a
    // share link is given (a running service is stopped first). Fails with
    // DesktopTunnelException: serviceNotInstalled, serviceStartFailed or serviceExited.
    QCoro::Task<> start(int socksPort, std::optional<QString> vlessUrl, QStringList bypassRuleSets,
                        bool ipv6Enabled);
    // Stops the service unless it is stopped or not installed. Never fails.
    QCoro::Task<> stop() { return _stopSingBoxService(); }

    void setTimings(const EngineTimings& timings) { m_options.timings = timings; }

    // ---- Steps (public so that each can be checked on its own).
    QCoro::Task<std::optional<int>> _winServiceState();
    QCoro::Task<> _winWaitServiceState(int target, std::chrono::milliseconds timeout);
    QCoro::Task<bool> _startSingBoxService();
    QCoro::Task<> _stopSingBoxService();
    // Regenerates "tun.json" from the template (see TunJsonPatch) around the files, the
    // interface check and the lookup of the server's host. Every error is logged, never raised.
    QCoro::Task<> _patchTunJson(int socksPort, QString vlessUrl, QStringList tags, bool ipv6);
    // The document the service gets for these inputs from `document` (the template's content):
    // rule sets are looked up in `resources`, the server's host is resolved and the IPv6 check
    // asked as for a start. No file is written.
    QCoro::Task<TunJsonPatch::Result> patchDocument(nlohmann::ordered_json document,
                                                    QString resources, QString writable,
                                                    int socksPort, QString vlessUrl,
                                                    QStringList tags, bool ipv6);
    // Whether any interface has an IPv6 address other than loopback (link-local counts).
    TunJsonPatch::Ipv6Availability _windowsHasIpv6();
    // The last lines "singbox.log" got since the last start request (the whole file before the
    // first), each logged, joined by "\n"; "" without a readable file. Only the end of the file
    // is read, on a worker thread.
    QCoro::Task<QString> _tailSingboxLog();
    // The last `count` lines of the file from byte `from` on, reading at most its last
    // `maxBytes` bytes ("\n" or "\r\n" line ends); no value when it cannot be read.
    static std::optional<QStringList> readLogTail(const QString& path, qint64 from, int count,
                                                  qint64 maxBytes);

private:
    void log(const QString& line) const;
    std::unique_ptr<ServiceControl> serviceControl() const;
    // The server's host and, for a host name, the addresses a bounded lookup found.
    QCoro::Task<TunJsonPatch::ServerAddresses> serverAddresses(const QString& vlessUrl);

    QString serviceLogPath() const;

    EngineLogSink m_log;
    EngineOptions m_options;
    // Where "singbox.log" ended when the service was last asked to start: what follows is that
    // start's output.
    qint64 m_logStart = 0;
};

}  // namespace kestova
