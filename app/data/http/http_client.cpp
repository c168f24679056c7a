#include "data/http/http_client.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

#include "core/async/async.h"

namespace kestova {

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    }
    return {};
}

QString HttpError::kindText() const {
    QString text;
    switch (m_kind) {
        case Kind::timeout:
            text = QStringLiteral("timeout");
            break;
        case Kind::transport:
            text = QStringLiteral("transport");
            break;
        case Kind::cancelled:
            text = QStringLiteral("cancelled");
            break;
        case Kind::tooLarge:
            text = QStringLiteral("tooLarge");
            break;
    }
    if (!m_code.isEmpty()) text += QStringLiteral(" (") + m_code + u')';
    return text;
}

HttpClient::HttpClient() : m_manager(std::make_unique<QNetworkAccessManager>()) {
    m_manager->setAutoDeleteReplies(false);
    // Requests go direct unless a proxy is given for one.
    m_manager->setProxy(QNetworkProxy::NoProxy);
}

HttpClient::~HttpClient() = default;

QCoro::Task<HttpResponse> HttpClient::get(QUrl url, HttpRequestOptions options) {
    QNetworkRequest request(url);
    for (const auto& [name, value] : options.headers) request.setRawHeader(name, value);
    if (options.tls) request.setSslConfiguration(*options.tls);
    // Qt's own transfer time-out stays off: the watchdog below tells sending from receiving.
    request.setTransferTimeout(0);

    // A request through a given proxy gets a manager of its own, so the proxy cannot leak into
    // other requests that are in flight at the same time.
    std::unique_ptr<QNetworkAccessManager> proxied;
    QNetworkAccessManager* manager = m_manager.get();
    if (options.proxy) {
        proxied = std::make_unique<QNetworkAccessManager>();
        proxied->setAutoDeleteReplies(false);
        proxied->setProxy(*options.proxy);
        manager = proxied.get();
    }
    // The manager deletes the replies it still holds when it is destroyed; the wait below ends
    // then too, so a coroutine never waits on a reply that is gone.
    const QPointer<QNetworkReply> reply(manager->get(request));
    const auto deleteReply = qScopeGuard([&reply] { delete reply.data(); });
    // Counted through a handle of its own: the client may be gone when this request ends.
    const std::shared_ptr<int> inFlight = m_inFlight;
    ++*inFlight;
    const auto leave = qScopeGuard([&inFlight] { --*inFlight; });
    QNetworkReply* raw = reply.data();
    async::Latch done;
    QObject::connect(raw, &QNetworkReply::finished, &done, &async::Latch::fire);
    QObject::connect(raw, &QObject::destroyed, &done, &async::Latch::fire);
    if (raw->isFinished()) done.fire();
    if (options.abortWith)
        QObject::connect(options.abortWith, &QObject::destroyed, raw, &QNetworkReply::abort);

    // Aborts the transfer when a phase makes no progress in time, when the whole exchange
    // overruns its limit, or when the body grows beyond its cap.
    bool timedOut = false;
    bool tooLarge = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    std::optional<std::chrono::milliseconds> total = options.totalTimeout;
    if (!total && options.sendTimeout && options.receiveTimeout)
        total = *options.sendTimeout + *options.receiveTimeout;
    if (total) deadline.start(*total);
    auto arm = [&watchdog](const std::optional<std::chrono::milliseconds>& timeout) {
        if (timeout) {
            watchdog.start(*timeout);
        } else {
            watchdog.stop();
        }
    };
    auto refuseBeyondCap = [&](qint64 size) {
        if (size > options.maxBodyBytes && !tooLarge) {
            tooLarge = true;
            raw->abort();
        }
    };
    arm(options.sendTimeout);
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [&] { arm(options.sendTimeout); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&] {
        arm(options.receiveTimeout);
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) refuseBeyondCap(length.toLongLong());
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 received, qint64) {
        arm(options.receiveTimeout);
        refuseBeyondCap(received);
    });

    co_await done.wait();
    watchdog.stop();
    deadline.stop();

    if (!reply)
        throw HttpError(HttpError::Kind::cancelled, QStringLiteral("the HTTP client was closed"));
    // (The reply is still there, so its manager and this client are too.) Qt's network thread
    // can keep the connection of a transfer cut short (by a limit, or its owner gone) open for
    // as long as the manager lives, seen with a peer that keeps sending and with a silent one.
    // With nothing else in flight on the shared manager, its connections are dropped now.
    if (reply->error() == QNetworkReply::OperationCanceledError && !proxied && *inFlight == 1)
        m_manager->clearConnectionCache();
    const HttpError refused(HttpError::Kind::tooLarge, QStringLiteral("response body too large"));
    if (tooLarge) throw refused;
    if (timedOut) throw HttpError(HttpError::Kind::timeout, QStringLiteral("request timed out"));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        const auto kind =
            reply->error() == QNetworkReply::OperationCanceledError ? HttpError::Kind::cancelled
            : reply->error() == QNetworkReply::TimeoutError         ? HttpError::Kind::timeout
                                                                    : HttpError::Kind::transport;
        const char* code = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(
            static_cast<int>(reply->error()));
        throw HttpError(kind, reply->errorString(), code ? QString::fromLatin1(code) : QString());
    }
    HttpResponse response;
    response.status = status.toInt();
    response.body = reply->readAll();
    refuseBeyondCap(response.body.size());
    if (tooLarge) throw refused;
    response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        response.headers.append({name, value});
    }
    co_return response;
}

}  // namespace kestova
