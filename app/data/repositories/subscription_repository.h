#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/async.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/models/stored_subscription.h"
#include "data/models/traffic_quota.h"

namespace kestova {

enum class SubscriptionFetchStatus {
    success,
    invalidResponse,
    serviceUnavailable,
    notFound,
    networkError
};
QString toString(SubscriptionFetchStatus status);  // "SubscriptionFetchStatus.<name>"

// The outcome of a fetch: the subscription on success, a ready-to-show message otherwise.
struct SubscriptionFetchResult {
    SubscriptionFetchStatus status = SubscriptionFetchStatus::networkError;
    std::optional<StoredSubscription> subscription;
    std::optional<QString> message;

    static SubscriptionFetchResult success(StoredSubscription subscription);
    static SubscriptionFetchResult invalidResponse(std::optional<QString> message = std::nullopt);
    static SubscriptionFetchResult serviceUnavailable();
    static SubscriptionFetchResult notFound();
    static SubscriptionFetchResult networkError(std::optional<QString> message = std::nullopt);

    bool isSuccess() const { return status == SubscriptionFetchStatus::success; }
};

enum class AppendServerStatus { added, duplicate };

struct SubscriptionRepositoryTimings {
    std::chrono::milliseconds send{15000};
    std::chrono::milliseconds receive{15000};
    std::chrono::milliseconds request{15000};  // the whole fetch, answer parsing included
};

// Owns the one stored server catalog: fetches, parses, stores and edits it, and announces
// every change on `changed`. Made with std::make_shared: an edit holds the repository until it
// is stored, while a refresh stops (and its request is aborted) when the repository goes.
class SubscriptionRepository : public QObject,
                               public std::enable_shared_from_this<SubscriptionRepository> {
    Q_OBJECT
public:
    using Timings = SubscriptionRepositoryTimings;
    // The current UTC time; tests move it.
    using Clock = std::function<QDateTime()>;
    // The shipped core's version for the service's "X-Kestova-Core" header; absent leaves the
    // header out.
    using CoreVersionSource = std::function<QCoro::Task<std::optional<QString>>()>;

    SubscriptionRepository(std::shared_ptr<LocalDataSource> local, std::shared_ptr<ApiClient> api,
                           Timings timings = {}, Clock clock = {},
                           CoreVersionSource coreVersion = {});

    QCoro::Task<SubscriptionFetchResult> fetchFromUrl(QString url);
    // Single flight: callers that arrive while a refresh runs share its result.
    QCoro::Task<SubscriptionFetchResult> refreshFromSavedUrl();

    // Absent without a catalog, or when the stored document is unreadable (it is kept as is).
    QCoro::Task<std::optional<StoredSubscription>> getCurrent();
    QCoro::Task<> save(StoredSubscription subscription);
    QCoro::Task<> clear();

    QCoro::Task<AppendServerStatus> appendServer(QString link);
    QCoro::Task<StoredSubscription> saveManualServer(QString link);
    QCoro::Task<bool> replaceServer(QString id, QString link);
    QCoro::Task<> insertServerAt(int index, QString link);
    QCoro::Task<int> removeServer(QString id);
    QCoro::Task<TrafficQuota> refreshTraffic();

    // Whether the most recently fetched or refreshed subscription was expired; absent until one.
    std::optional<bool> knownExpired() const { return m_knownExpired; }

    // The address as it is requested and saved (fully percent-encoded), or absent when it has
    // no scheme or no host.
    static std::optional<QUrl> normalisedAddress(const QString& address);
    // Reads a fetched body (a JSON object whatever its declared type) as the subscription
    // fetched from `url`; invalidResponse when it is not one. An empty server list is refused
    // unless `acceptEmpty`.
    static SubscriptionFetchResult parseBody(const QByteArray& body, const QUrl& url,
                                             bool acceptEmpty);

signals:
    void changed();

private:
    QCoro::Task<SubscriptionFetchResult> fetchAndParse(QString url, bool acceptEmpty);
    QCoro::Task<SubscriptionFetchResult> requestAndParse(QUrl url, bool acceptEmpty,
                                                         QPointer<QObject> fetch);
    QCoro::Task<SubscriptionFetchResult> runRefresh();
    QCoro::Task<std::optional<int>> indexOfId(const StoredSubscription& subscription, QString id);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    std::shared_ptr<LocalDataSource> m_local;
    std::shared_ptr<ApiClient> m_api;
    Timings m_timings;
    Clock m_clock;
    CoreVersionSource m_coreVersion;
    std::optional<QFuture<SubscriptionFetchResult>> m_pendingRefresh;
    std::optional<bool> m_knownExpired;
    async::SerialQueue m_edits;
};

}  // namespace kestova
