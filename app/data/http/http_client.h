#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QNetworkProxy>
#include <QPointer>
#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

class QNetworkAccessManager;

namespace kestova {

// A failure of the transfer itself (no HTTP status arrived).
class HttpError : public std::runtime_error {
public:
    enum class Kind { timeout, transport, cancelled, tooLarge };
    // `code` names the network layer's error (e.g. "HostNotFoundError") when there is one.
    HttpError(Kind kind, const QString& message, QString code = {})
        : std::runtime_error(message.toStdString()), m_kind(kind), m_code(std::move(code)) {}
    Kind kind() const { return m_kind; }
    const QString& code() const { return m_code; }
    // The failure without anything taken from the request: the network layer's message may
    // name the host or the address, which some callers must keep out of the log.
    QString kindText() const;

private:
    Kind m_kind;
    QString m_code;
};

struct HttpRequestOptions {
    QList<std::pair<QByteArray, QByteArray>> headers;
    // Connecting and sending must make progress within `sendTimeout`, the answer within
    // `receiveTimeout` of the last progress; no bound when absent.
    std::optional<std::chrono::milliseconds> sendTimeout;
    std::optional<std::chrono::milliseconds> receiveTimeout;
    // The whole exchange must end within `totalTimeout`, however steadily it makes progress.
    // Without one, a request with progress time-outs is bounded by their sum, so a body that
    // trickles in never keeps a transfer alive for good.
    std::optional<std::chrono::milliseconds> totalTimeout;
    // A body announced or received beyond this many bytes ends the transfer (Kind::tooLarge).
    // Ten times the largest realistic catalog; nothing this client fetches comes near it.
    static constexpr qint64 defaultMaxBodyBytes = 16 * 1024 * 1024;
    qint64 maxBodyBytes = defaultMaxBodyBytes;
    std::optional<QNetworkProxy> proxy;
    std::optional<QSslConfiguration> tls;
    // Destroying this object aborts the transfer (HttpError cancelled): a request made for an
    // owner, or within an overall limit, ends with it instead of running on unobserved.
    QPointer<QObject> abortWith;
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<std::pair<QByteArray, QByteArray>> headers;  // as received

    // The value of a header (name compared without case); empty when it is absent.
    QByteArray header(const QByteArray& name) const;
};

// The application's one HTTP client: no base address, no default headers, no default
// time-outs; every HTTP status is a response, never an error.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();

    // Throws HttpError when no response arrives; a request still running when the client is
    // destroyed ends as cancelled.
    QCoro::Task<HttpResponse> get(QUrl url, HttpRequestOptions options = {});

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
    // Requests under way on this client.
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};

// Carries the shared HTTP client for the repositories; adds nothing to it.
class ApiClient {
public:
    explicit ApiClient(std::shared_ptr<HttpClient> http) : m_http(std::move(http)) {}
    HttpClient& http() const { return *m_http; }

private:
    std::shared_ptr<HttpClient> m_http;
};

}  // namespace kestova
