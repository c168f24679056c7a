/*
 * Fetches remote configuration from an HTTP(S) address and keeps two snapshots, one fetched and
 * one active. The active snapshot is written to a file so that the next start has values without
 * network. initialize checks the address, loads the kept file into both snapshots and starts the
 * poll timer. fetch and the timer both go through download, which shares one request in flight.
 * activate copies the fetched snapshot into the active one and writes it out; getString reads only
 * the active one. The last body's etag goes out as If-None-Match, so an unchanged body costs only
 * a 304.
 */
#include "data/remote_config/http_remote_config_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QPointer>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

#ifdef Q_OS_WIN
#include "data/remote_config/user_file.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "data/http/http_client.h"

namespace kestova {

namespace {

const QString tag = QStringLiteral("[RemoteConfig] ");

std::string utf8(const QString& text) {
    return text.toStdString();
}
QString fromUtf8(const std::string& text) {
    return QString::fromStdString(text);
}

// The values steer the update prompt and the offer's links, so they come over https; plain
// http is taken only from this machine (tests, development).
bool acceptedEndpoint(const QUrl& endpoint) {
    if (!endpoint.isValid() || endpoint.host().isEmpty()) return false;
    if (endpoint.scheme() == QLatin1String("https")) return true;
    if (endpoint.scheme() != QLatin1String("http")) return false;
    const QHostAddress host(endpoint.host());
    return !host.isNull() && host.isLoopback();
}

// Why the open kept file cannot be trusted, or "" when it is the user's own and nobody else
// can change it: values another user wrote there would steer this user's client.
QString untrustedKeptFile(const QFile& file) {
#ifndef Q_OS_WIN
    struct stat info {};
    // Examines the open descriptor rather than the path, so the checks apply to the very file that
    // readAll reads afterwards.
    if (::fstat(file.handle(), &info) != 0) return QStringLiteral("cannot be examined");
    if (!S_ISREG(info.st_mode)) return QStringLiteral("is not a plain file");
    if (info.st_uid != ::geteuid()) return QStringLiteral("belongs to another user");
    // A group- or world-writable file is refused even when this user owns it.
    if (info.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("can be changed by other users");
    return {};
#else
    const char* why = untrustedUserFile(QDir::toNativeSeparators(file.fileName()).toStdWString());
    return why ? QString::fromLatin1(why) : QString();
#endif
}

}  // namespace

HttpRemoteConfigPlatform::Timings HttpRemoteConfigPlatform::timingsFromEnvironment() {
    Timings timings;
    const QString seconds = qEnvironmentVariable("KESTOVA_REMOTE_CONFIG_POLL_SECONDS");
    if (!seconds.isEmpty()) {
        bool ok = false;
        const qlonglong value = seconds.toLongLong(&ok);
        // Accepts 1 to 604800 seconds. Zero, negative, non-numeric or larger values log a warning
        // and keep the default interval.
        if (ok && value >= 1 && value <= 7 * 24 * 3600) {
            timings.pollInterval = std::chrono::seconds(value);
        } else {
            logger().warning(tag + QStringLiteral("KESTOVA_REMOTE_CONFIG_POLL_SECONDS is not a "
                                                  "number of seconds; polling every 600 s"));
        }
    }
    return timings;
}

HttpRemoteConfigPlatform::HttpRemoteConfigPlatform(std::shared_ptr<HttpClient> http,
                                                   std::function<QString()> dataDir,
                                                   Timings timings, QObject* parent)
    : m_http(std::move(http)), m_dataDir(std::move(dataDir)), m_timings(timings) {
    setParent(parent);
    // The fetch time-out from the timings applies until setConfigSettings replaces m_settings.
    m_settings.fetchTimeout = m_timings.fetchTimeout;
    m_poll.setInterval(m_timings.pollInterval);
    // Each tick starts a detached poll; overlapping ticks still share one request through
    // download.
    connect(&m_poll, &QTimer::timeout, this, [this] { async::runDetached(poll()); });
    // The process-wide platform outlives the event loop: no timer may run past its end.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { m_poll.stop(); });
    }
}

HttpRemoteConfigPlatform::~HttpRemoteConfigPlatform() = default;

QCoro::Task<> HttpRemoteConfigPlatform::initialize(RemoteConfigOptions options) {
    // m_endpoint doubles as the initialised flag and is set only after every check passes. A later
    // call is a no-op, even with other options.
    if (!m_endpoint.isEmpty()) co_return;
    if (options.endpoint.trimmed().isEmpty()) throw RemoteConfigNotConfigured();
    const QUrl endpoint(options.endpoint.trimmed(), QUrl::StrictMode);
    if (!acceptedEndpoint(endpoint)) {
        throw std::invalid_argument(
            "the remote-configuration address is not an https address (http is taken only for "
            "loopback addresses)");
    }
    if (m_dataDir) {
        const QString dir = m_dataDir();
        // Without a data folder m_storePath stays empty, so loadKept and keep do nothing and
        // values live only in memory.
        if (!dir.isEmpty()) m_storePath = QDir(dir).filePath(storeFileName());
    }
    // Loaded before the timer starts, so getString has the kept values at once and the first poll
    // sends their etag.
    loadKept();
    m_endpoint = endpoint;
    m_poll.start();
    co_return;
}

QCoro::Task<> HttpRemoteConfigPlatform::setConfigSettings(RemoteConfigSettings settings) {
    m_settings = settings;
    co_return;
}

QCoro::Task<> HttpRemoteConfigPlatform::fetch() {
    if (m_endpoint.isEmpty()) throw std::logic_error("remote configuration is not initialised");
    // Values fetched recently enough stand in for a new request.
    const auto interval = m_settings.minimumFetchInterval;
    // A positive interval that has not yet passed since the last download (a 304 counts too) skips
    // the request. An interval of 0 always downloads.
    if (interval.count() > 0 && m_lastDownload && m_lastDownload->elapsed() < interval.count()) {
        co_return;
    }
    co_await download();
}

QCoro::Task<bool> HttpRemoteConfigPlatform::activate() {
    // Nothing new since the last activation: the file is not rewritten and the result is false.
    if (m_fetched == m_active) co_return false;
    // Only changed values count as a change. A new etag with the same values is still adopted and
    // kept, but the result is false.
    const bool changed = m_fetched.values != m_active.values;
    m_active = m_fetched;
    keep(m_active);
    co_return changed;
}

QString HttpRemoteConfigPlatform::getString(const QString& key) const {
    return m_active.values.value(key);
}

QMap<QString, QString> HttpRemoteConfigPlatform::parseParameters(const QByteArray& body) {
    const nlohmann::json document = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (document.is_discarded()) throw std::runtime_error("remote configuration is not JSON");
    if (!document.is_object())
        throw std::runtime_error("remote configuration is not a JSON object");
    QMap<QString, QString> values;
    // Only top-level text members are kept; nested objects, numbers and booleans are logged and
    // dropped.
    for (const auto& [key, value] : document.items()) {
        if (value.is_string()) {
            values.insert(fromUtf8(key), fromUtf8(value.get<std::string>()));
        } else {
            logger().warning(tag + QStringLiteral("Parameter is not a text; ignoring it: ") +
                             fromUtf8(key));
        }
    }
    return values;
}

// One request at a time: a poll and a fetch that meet share it.
QCoro::Task<> HttpRemoteConfigPlatform::download() {
    // A new transfer starts only when none exists or the last one finished. Otherwise the caller
    // joins the running one, so a fetch during a poll makes no second request.
    if (!m_transfer || m_transfer->isFinished()) m_transfer = async::share<void>(transfer());
    QFuture<void> pending = *m_transfer;
    co_await pending;
    pending.waitForFinished();  // rethrows the transfer's failure
}

QCoro::Task<> HttpRemoteConfigPlatform::transfer() {
    // The request may outlive this object: the client and address are copied before the await, and
    // self is checked after it.
    QPointer<HttpRemoteConfigPlatform> self(this);
    std::shared_ptr<HttpClient> http = m_http;  // outlives this object while the reply runs
    const QUrl endpoint = m_endpoint;
    HttpRequestOptions options;
    options.totalTimeout = m_settings.fetchTimeout;
    options.maxBodyBytes = maxBodyBytes;
    options.headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    // The etag comes from the fetched snapshot, which is the kept one after loadKept, so even the
    // first request can get a 304.
    if (!m_fetched.etag.isEmpty()) {
        options.headers.append({QByteArrayLiteral("If-None-Match"), m_fetched.etag});
    }
    const HttpResponse response = co_await http->get(endpoint, options);
    if (!self) co_return;
    if (response.status == 304) {
        // A 304 restarts the minimum-interval clock and leaves m_fetched as it is.
        m_lastDownload.emplace().start();
        co_return;  // the values of the last fetch still stand
    }
    // Any other status, other 2xx codes included, is a failure, and m_fetched keeps its previous
    // values.
    if (response.status != 200) {
        throw std::runtime_error("remote configuration answered HTTP " +
                                 std::to_string(response.status));
    }
    Snapshot fetched;
    fetched.values = parseParameters(response.body);
    fetched.etag = response.header(QByteArrayLiteral("ETag"));
    // Replaced only after parsing succeeded; a body that is not a JSON object throws earlier and
    // leaves the old snapshot.
    m_fetched = std::move(fetched);
    m_lastDownload.emplace().start();
}

QCoro::Task<> HttpRemoteConfigPlatform::poll() {
    QPointer<HttpRemoteConfigPlatform> self(this);
    try {
        co_await download();
        if (!self) co_return;
        // Emitted on every poll while the fetched values differ from the active ones, not only on
        // the poll that brought them; activating ends this.
        if (m_fetched.values != m_active.values) emit configUpdated();
    } catch (...) {
        // Failures never escape the detached task: they become a signal, sent only while the
        // object still exists.
        if (self) emit configUpdateFailed(errorText(std::current_exception()));
    }
}

void HttpRemoteConfigPlatform::loadKept() {
    if (m_storePath.isEmpty()) return;
    QFile file(m_storePath);
    if (!file.exists()) return;
    // The size cap is checked before reading. It is twice the body limit because the kept form is
    // indented JSON and can outgrow the served body.
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBodyBytes * 2) {
        logger().warning(tag + QStringLiteral("Kept configuration cannot be read; ignoring it"));
        return;
    }
    if (const QString why = untrustedKeptFile(file); !why.isEmpty()) {
        logger().warning(tag + QStringLiteral("Kept configuration ") + why +
                         QStringLiteral("; ignoring it"));
        return;
    }
    const QByteArray content = file.readAll();
    const nlohmann::json document =
        nlohmann::json::parse(content.begin(), content.end(), nullptr, false);
    // A "values" object is required. A failed parse yields a discarded value, which is not an
    // object, so it also counts as damaged.
    const auto values = document.is_object() ? document.find("values") : document.end();
    if (!document.is_object() || values == document.end() || !values->is_object()) {
        logger().warning(tag + QStringLiteral("Kept configuration is damaged; ignoring it"));
        return;
    }
    Snapshot kept;
    for (const auto& [key, value] : values->items()) {
        // Non-text values are dropped here without a warning, unlike in parseParameters.
        if (value.is_string())
            kept.values.insert(fromUtf8(key), fromUtf8(value.get<std::string>()));
    }
    const auto etag = document.find("etag");
    if (etag != document.end() && etag->is_string()) {
        // Sent back as a header line: only visible ASCII may pass.
        const QByteArray value = QByteArray::fromStdString(etag->get<std::string>());
        const bool printable =
            std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
        if (printable) kept.etag = value;
    }
    // With both snapshots equal, activate returns false until a download brings something new.
    m_active = kept;
    m_fetched = kept;
}

// Written whole or not at all, readable by the owner only.
void HttpRemoteConfigPlatform::keep(const Snapshot& snapshot) const {
    if (m_storePath.isEmpty()) return;
    nlohmann::ordered_json document = nlohmann::ordered_json::object();
    document["etag"] = snapshot.etag.toStdString();
    nlohmann::ordered_json values = nlohmann::ordered_json::object();
    for (auto it = snapshot.values.cbegin(); it != snapshot.values.cend(); ++it) {
        values[utf8(it.key())] = utf8(it.value());
    }
    document["values"] = std::move(values);
    const std::string text =
        document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    QDir().mkpath(QFileInfo(m_storePath).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves the
    // previous kept file intact.
    QSaveFile file(m_storePath);
    bool written = file.open(QIODevice::WriteOnly);
    if (written) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        written =
            file.write(text.data(), qint64(text.size())) == qint64(text.size()) && file.commit();
    }
    if (!written) {
        // A failed write is only logged: activate still returns its result, and the active values
        // stay in memory.
        logger().warning(
            tag + QStringLiteral("Could not keep the configuration for the next start"),
            file.errorString());
    }
}

}  // namespace kestova
