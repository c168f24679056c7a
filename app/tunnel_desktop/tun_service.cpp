/*
 * Drives the platform TUN service for a connection. start checks that the service is installed,
 * rewrites tun.json from its template, restarts the service through ServiceControl, waits, and
 * checks again. Each failure throws DesktopTunnelException carrying the singbox.log lines written
 * since this start. Patching first gathers outside facts: bundled rule-set files, IPv6 on the
 * interfaces, and the server host with its DNS lookup. It then hands them to TunJsonPatch::apply
 * and writes the result as a private file. m_logStart, set just before each start request, is the
 * mark the log tail reads from.
 */
#include "tunnel_desktop/tun_service.h"

#include <QAbstractSocket>
#include <QCoroFuture>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <stdexcept>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "links/share_link.h"
#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel_desktop/private_file.h"
#include "tunnel_desktop/service_control.h"

namespace kestova {

namespace {
using Json = nlohmann::ordered_json;

// The failure report holds at most 15 lines taken from the last 64 KiB of the log.
constexpr int tailLines = 15;
// Fifteen lines of a service log fit many times over.
constexpr qint64 tailBytes = 64 * 1024;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The runtime_error carries the path and Qt's error text; the catch in _patchTunJson turns it into
// a log line.
QString readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

}  // namespace

TunService::TunService(EngineLogSink log, EngineOptions options)
    : m_log(std::move(log)), m_options(std::move(options)) {}

TunService::~TunService() = default;

// With no sink, lines are dropped.
void TunService::log(const QString& line) const {
    if (m_log) m_log(line);
}

// A new object is built on every call, so no state is kept between queries.
std::unique_ptr<ServiceControl> TunService::serviceControl() const {
    return makeServiceControl(m_options.serviceControl, m_options.tools, m_options.serviceUser,
                              m_log, m_options.timings.toolLimit);
}

// ---- service

QCoro::Task<> TunService::start(int socksPort, std::optional<QString> vlessUrl,
                                QStringList bypassRuleSets, bool ipv6Enabled) {
    // Only -1, meaning not installed, stops the start here; an unreadable state goes on.
    if (co_await _winServiceState() == -1) {
        log(QStringLiteral("[VPN] service %1 is not registered")
                .arg(serviceControl()->serviceName()));
        throw DesktopTunnelException(DesktopTunnelFailure::serviceNotInstalled);
    }
    // Without a link the existing tun.json is used as it is. A patch failure is only logged, and
    // the service is started anyway.
    if (vlessUrl) co_await _patchTunJson(socksPort, *vlessUrl, bypassRuleSets, ipv6Enabled);
    if (!co_await _startSingBoxService()) {
        const QString tail = co_await _tailSingboxLog();
        throw DesktopTunnelException(DesktopTunnelFailure::serviceStartFailed, tail);
    }
    // A service that dies on a bad configuration often reaches RUNNING first.
    co_await async::sleep(m_options.timings.serviceSettle);
    // After the settle time, only a readable state other than 4 (running) fails; an unreadable
    // state passes.
    const std::optional<int> state = co_await _winServiceState();
    if (state && *state != 4) {
        const QString tail = co_await _tailSingboxLog();
        throw DesktopTunnelException(DesktopTunnelFailure::serviceExited, tail);
    }
}

QCoro::Task<std::optional<int>> TunService::_winServiceState() {
    co_return co_await serviceControl()->queryState();
}

// Returns on the target, on -1 or at the deadline, all without error, so callers query again; an
// unreadable state keeps polling.
QCoro::Task<> TunService::_winWaitServiceState(int target, std::chrono::milliseconds timeout) {
    const auto deadline = EngineClock::now() + timeout;
    while (EngineClock::now() < deadline) {
        const std::optional<int> state = co_await _winServiceState();
        if (state == target || state == -1) co_return;
        co_await async::sleep(m_options.timings.servicePoll);
    }
}

QCoro::Task<bool> TunService::_startSingBoxService() {
    // The running service is stopped first so that the start reads the new tun.json.
    co_await _stopSingBoxService();
    const auto control = serviceControl();
    // The log's size before the start marks where this run's lines begin; a missing file gives 0.
    m_logStart = QFileInfo(serviceLogPath()).size();
    const std::optional<ToolResult> started = co_await control->requestStart();
    // The tool could not be run; ServiceControl has already logged why.
    if (!started) co_return false;
    const bool accepted = control->startAccepted(started->exitCode);
    // A rejected exit code is logged but still followed by the wait, so a service that reaches
    // running anyway counts as started.
    if (!accepted) {
        log(QStringLiteral("[VPN] %1 %2 exit=%3: %4 %5")
                .arg(control->startToolText(), control->serviceName())
                .arg(started->exitCode)
                .arg(QString::fromUtf8(started->standardOutput).trimmed(),
                     QString::fromUtf8(started->standardError).trimmed()));
    }
    co_await _winWaitServiceState(4, m_options.timings.serviceStartWait);
    const std::optional<int> state = co_await _winServiceState();
    if (state == 4) co_return true;
    // Outcomes: state 4 gives true; a readable other state gives false; an unreadable state gives
    // false if the exit was rejected and true if it was accepted.
    if (state || !accepted) {
        log(QStringLiteral("[VPN] service did not reach RUNNING (state=%1)")
                .arg(state ? QString::number(*state) : QStringLiteral("null")));
        // The tail's text is dropped here; its lines still reach the log, and start reads the tail
        // again for its exception.
        co_await _tailSingboxLog();
        co_return false;
    }
    log(QStringLiteral("[VPN] service state unreadable; trusting %1 exit=%2")
            .arg(control->startToolText())
            .arg(started->exitCode));
    co_return true;
}

QCoro::Task<> TunService::_stopSingBoxService() {
    const std::optional<int> state = co_await _winServiceState();
    // A stopped or missing service needs nothing; any other answer, an unreadable one included,
    // sends the stop request.
    if (state == 1 || state == -1) co_return;
    co_await serviceControl()->requestStop();
    co_await _winWaitServiceState(1, m_options.timings.serviceStopWait);
}

QString TunService::serviceLogPath() const {
    return m_options.writableDir() + QStringLiteral("/singbox.log");
}

// Trace: a mark of 100 with a 50-byte file resets to 0. For a 200000-byte file with a 65536-byte
// limit, reading begins at 134464; that is past the mark, so the first partial line is dropped.
// The last count lines are kept.
std::optional<QStringList> TunService::readLogTail(const QString& path, qint64 from, int count,
                                                   qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const qint64 size = file.size();
    // A file shorter than the mark was started anew: all of it is new.
    if (from > size) from = 0;
    // begin is never before the mark and never more than maxBytes before the end.
    const qint64 begin = std::max(from, size - maxBytes);
    if (!file.seek(begin)) return std::nullopt;
    // Reads up to the size found at open; bytes appended later are ignored.
    const QByteArray bytes = file.read(size - begin);
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    QList<QByteArray> lines = bytes.split('\n');
    // A final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    // Reading began inside the file: the first piece may be the end of a longer line.
    if (begin > from && !lines.isEmpty()) lines.removeFirst();
    if (lines.size() > count) lines = lines.mid(lines.size() - count);
    QStringList texts;
    for (QByteArray& line : lines) {
        // CRLF line ends lose their carriage return.
        if (line.endsWith('\r')) line.chop(1);
        texts << QString::fromUtf8(line);
    }
    return texts;
}

QCoro::Task<QString> TunService::_tailSingboxLog() {
    const QString path = serviceLogPath();
    const qint64 from = m_logStart;
    // The file may have grown for a long time; reading even its end stays off the UI thread.
    auto promise = std::make_shared<QPromise<std::optional<QStringList>>>();
    QFuture<std::optional<QStringList>> reading = promise->future();
    promise->start();
    // The lambda captures the shared promise, the path and the mark, but not this, so the worker
    // never touches the TunService.
    QThreadPool::globalInstance()->start([promise, path, from] {
        promise->addResult(readLogTail(path, from, tailLines, tailBytes));
        promise->finish();
    });
    const std::optional<QStringList> lines = co_await reading;
    // An unreadable log gives an empty tail and logs nothing.
    if (!lines) co_return QString();
    for (const QString& line : *lines) log(QStringLiteral("[sing-box] ") + line);
    co_return lines->join(QLatin1Char('\n'));
}

// ---- tun.json

QCoro::Task<> TunService::_patchTunJson(int socksPort, QString vlessUrl, QStringList tags,
                                        bool ipv6) {
    try {
        // Without a resources directory nothing is patched, and nothing is logged.
        const std::optional<QString> resources = m_options.resourcesDir();
        if (!resources) co_return;
        const QString writable = m_options.writableDir();
        const QString templatePath = *resources + QStringLiteral("/tun.template.json");
        const QString tunPath = writable + QStringLiteral("/tun.json");

        // With a template, tun.json is rebuilt from it on every connect, so each patch starts from
        // the template. Without one, the existing file is patched again.
        if (QFileInfo::exists(templatePath)) {
            // QFile::copy does not overwrite an existing file, so the old one is removed first.
            if (QFile::exists(tunPath) && !QFile::remove(tunPath)) {
                throw std::runtime_error(utf8(QStringLiteral("cannot replace %1").arg(tunPath)));
            }
            QFile source(templatePath);
            if (!source.copy(tunPath)) {
                throw std::runtime_error(utf8(
                    QStringLiteral("cannot copy %1: %2").arg(templatePath, source.errorString())));
            }
            // The copy keeps the template's (possibly read-only) mode; we rewrite it below.
            QFile::setPermissions(tunPath, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            log(QStringLiteral(
                "[TUN] tun.template.json missing — patching tun.json in place; idempotency is "
                "not guaranteed across reconnects"));
        }
        if (!QFileInfo::exists(tunPath)) {
            log(QStringLiteral("[TUN] tun.json not found"));
            co_return;
        }

        // A parse error throws and ends in the catch below.
        Json document = Json::parse(utf8(readWholeFile(tunPath)));

        TunJsonPatch::Result patched = co_await patchDocument(
            std::move(document), *resources, writable, socksPort, vlessUrl, tags, ipv6);
        for (const QString& line : patched.log) log(line);
        // With no document, the file stays as copied or as it was; the error line has already been
        // logged with the other lines.
        if (patched.document) {
            writePrivateFile(tunPath, QByteArray::fromStdString(patched.document->dump(2)));
        }
    } catch (...) {
        // Any failure becomes a log line, and start goes on with whatever tun.json is on disk.
        log(QStringLiteral("[TUN] Error updating tun.json: ") +
            errorText(std::current_exception()));
    }
}

QCoro::Task<TunJsonPatch::Result> TunService::patchDocument(Json document, QString resources,
                                                            QString writable, int socksPort,
                                                            QString vlessUrl, QStringList tags,
                                                            bool ipv6) {
    TunJsonPatch::Inputs inputs;
    inputs.socksPort = socksPort;
    inputs.writableDir = writable;
    inputs.bypassRuleSets = tags;
    inputs.ipv6Enabled = ipv6;
    inputs.tunInterfaceName = m_options.tunInterfaceName;
    // The unit sends the service's output to the journal; the service writes its own log
    // where the failure report reads it (it runs as the user, with the user's rights).
    if (m_options.serviceControl == ServiceControlKind::systemd)
        inputs.logOutput = writable + QStringLiteral("/singbox.log");
    // Only a document the patch can work on is worth the interface check and the lookup.
    if (document.is_object()) {
        // Each tag counts as bundled when resources/srss/<tag>.srs exists.
        for (const QString& tag : tags) {
            if (QFileInfo::exists(resources + QStringLiteral("/srss/%1.srs").arg(tag))) {
                inputs.bundledRuleSets.insert(tag);
            }
        }
        // The interfaces are asked only when IPv6 is wanted; otherwise the default availability is
        // left and not used.
        if (ipv6) inputs.ipv6 = _windowsHasIpv6();
        // A non-object document skips these checks, and apply then fails it at its first test.
        inputs.server = co_await serverAddresses(vlessUrl);
    }
    co_return TunJsonPatch::apply(std::move(document), inputs);
}

QCoro::Task<TunJsonPatch::ServerAddresses> TunService::serverAddresses(const QString& vlessUrl) {
    TunJsonPatch::ServerAddresses server;
    try {
        // A parse failure is kept as linkFailure; an empty host leaves host absent with no
        // failure.
        QString parsed = ShareLink::parse(vlessUrl)->serverHost();
        if (!parsed.isEmpty()) server.host = parsed;
    } catch (...) {
        server.linkFailure = errorText(std::current_exception());
    }
    // Control characters here are code points below 0x20 and 0x7F.
    if (server.host && std::any_of(server.host->cbegin(), server.host->cend(), [](QChar c) {
            return c.unicode() < 0x20 || c.unicode() == 0x7f;
        })) {
        // Such a host would end up in the service's routes and DNS rules and split log lines.
        server.host.reset();
        server.linkFailure = QStringLiteral("the server host contains control characters");
    }
    if (!server.host) co_return server;
    QString& host = *server.host;
    // A bracketed IPv6 literal is the same address without its brackets.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        // For example "[2001:db8::1]" becomes "2001:db8::1".
        host = host.mid(1, host.size() - 2);
    }
    // A literal needs no lookup: resolved stays empty, and the core uses the host itself.
    if (TunJsonPatch::isAddressLiteral(host)) co_return server;

    const auto limit = m_options.timings.hostLookup;
    try {
        // withTimeout gives no value once the limit passes. The throw below turns that into the
        // same lookupFailure as a lookup error, for example "timed out after 3000 ms".
        const std::optional<QList<QHostAddress>> found =
            co_await async::withTimeout(m_options.hostLookup(host, limit), limit);
        if (!found) {
            throw std::runtime_error(
                QStringLiteral("timed out after %1 ms").arg(limit.count()).toStdString());
        }
        // An empty answer is not a failure; the core then logs its warning.
        for (const QHostAddress& address : *found) server.resolved << address.toString();
    } catch (...) {
        server.lookupFailure = errorText(std::current_exception());
    }
    co_return server;
}

// IPv6 counts as available at the first non-loopback IPv6 interface address. An error becomes
// unavailable with a failure text, which apply logs and then turns IPv6 off.
TunJsonPatch::Ipv6Availability TunService::_windowsHasIpv6() {
    try {
        const QList<QHostAddress> addresses = m_options.interfaceAddresses();
        for (const QHostAddress& address : addresses) {
            if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLoopback()) {
                return {.available = true, .failure = std::nullopt};
            }
        }
        return {.available = false, .failure = std::nullopt};
    } catch (...) {
        return {.available = false, .failure = errorText(std::current_exception())};
    }
}

}  // namespace kestova
