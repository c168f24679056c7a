#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "core/async/async.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/models/server.h"
#include "data/models/stored_subscription.h"
#include "data/models/subscription_body.h"
#include "data/models/subscription_headers.h"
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

// What a successful fetch's headers say beyond the stored catalog.
struct SubscriptionServiceHints {
    std::optional<int> updateIntervalHours;  // within 1 hour … 7 days
    std::optional<QString> supportUrl;       // https only
};

// The outcome of a fetch: the subscription on success, a ready-to-show message otherwise.
struct SubscriptionFetchResult {
    SubscriptionFetchStatus status = SubscriptionFetchStatus::networkError;
    std::optional<StoredSubscription> subscription;
    std::optional<QString> message;
    SubscriptionServiceHints hints;  // with success only

    static SubscriptionFetchResult success(StoredSubscription subscription);
    static SubscriptionFetchResult invalidResponse(std::optional<QString> message = std::nullopt);
    static SubscriptionFetchResult serviceUnavailable();
    static SubscriptionFetchResult notFound();
    static SubscriptionFetchResult networkError(std::optional<QString> message = std::nullopt);

    bool isSuccess() const { return status == SubscriptionFetchStatus::success; }
};

enum class AppendServerStatus { added, duplicate };

// Where an address to import came from. A 404 for the user's own key means the key is gone and
// so is its catalog; an address handed over by a link (a web page may send any) proves nothing
// about the catalog the user has, so that catalog is kept.
enum class ImportOrigin { userKey, link };

struct SubscriptionRepositoryTimings {
    std::chrono::milliseconds send{15000};
    std::chrono::milliseconds receive{15000};
    std::chrono::milliseconds request{15000};  // the whole fetch, answer parsing included
    // The longest stretch the UI thread spends reading a fetched list or mapping a stored
    // catalog's links before it lets other events run.
    std::chrono::milliseconds mappingSlice{8};
    // One hour of a service's "profile-update-interval".
    std::chrono::milliseconds updateIntervalHour{std::chrono::hours(1)};
    SubscriptionBodyLimits bodyLimits{};
};

// The stored catalog as read once per stored document and shared by all its readers: the
// subscription and its servers (mapped as ServerMapper::fromSubscription maps them).
struct CatalogSnapshot {
    StoredSubscription subscription;
    QList<Server> servers;
    // Index into subscription.servers() of the link each server came from, by server id.
    QHash<QString, qsizetype> linkIndexById;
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

    QCoro::Task<SubscriptionFetchResult> fetchFromUrl(QString url,
                                                      ImportOrigin origin = ImportOrigin::userKey);
    // Single flight: callers that arrive while a refresh runs share its result.
    QCoro::Task<SubscriptionFetchResult> refreshFromSavedUrl();

    // Absent without a catalog, or when the stored document is unreadable (it is kept as is).
    QCoro::Task<std::optional<StoredSubscription>> getCurrent();
    // The same with its servers; null where getCurrent() is absent. Each stored document is
    // read and mapped once (off the UI thread or in short slices), then shared until it changes.
    QCoro::Task<std::shared_ptr<const CatalogSnapshot>> currentCatalog();
    // How many stored documents have been read so far (each change of the stored text is one).
    quint64 documentReads() const { return m_documentReads; }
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
    // The https page the stored subscription's service named for topping up; absent when it
    // named none (or the catalog came from elsewhere).
    const std::optional<QString>& supportUrl() const { return m_supportUrl; }
    // When the service asked to be asked again; zero when it did not (no timed refresh).
    std::chrono::milliseconds updateInterval() const {
        return m_updateTimer.isActive() ? m_updateTimer.intervalAsDuration()
                                        : std::chrono::milliseconds(0);
    }

    // The address as it is requested and saved (fully percent-encoded), or absent when it is not
    // an http or https address with a host. Every fetch passes here first, so nothing else
    // (a "file:" share, another protocol) ever reaches the network layer.
    static std::optional<QUrl> normalisedAddress(const QString& address);
    // Reads a fetched body (the service's JSON document whatever its declared type, or a list
    // of share links) with its headers as the subscription fetched from `url`; invalidResponse
    // when it is neither. A list with no link that maps to a server comes out empty, and an
    // empty one is refused unless `acceptEmpty`.
    static SubscriptionFetchResult parseBody(const QByteArray& body, const QUrl& url,
                                             bool acceptEmpty,
                                             const SubscriptionHeaders::Fields& headers = {},
                                             const SubscriptionBodyLimits& limits = {});

signals:
    void changed();

private:
    QCoro::Task<SubscriptionFetchResult> fetchAndParse(QString url, bool acceptEmpty);
    QCoro::Task<SubscriptionFetchResult> requestAndParse(QUrl url, bool acceptEmpty,
                                                         QPointer<QObject> fetch);
    QCoro::Task<SubscriptionFetchResult> readBody(QByteArray body,
                                                  SubscriptionHeaders::Fields headers, QUrl url,
                                                  bool acceptEmpty);
    // Follows what the service's headers asked for, once its subscription is stored.
    void applyHints(const SubscriptionServiceHints& hints);
    void forgetHints();
    QCoro::Task<> refreshOnSchedule();
    QCoro::Task<SubscriptionFetchResult> runRefresh();
    QCoro::Task<std::shared_ptr<const CatalogSnapshot>> readCatalog(QString text);
    QCoro::Task<std::shared_ptr<const CatalogSnapshot>> mapCatalog(StoredSubscription subscription);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

    std::shared_ptr<LocalDataSource> m_local;
    std::shared_ptr<ApiClient> m_api;
    Timings m_timings;
    Clock m_clock;
    CoreVersionSource m_coreVersion;
    std::optional<QFuture<SubscriptionFetchResult>> m_pendingRefresh;
    std::optional<bool> m_knownExpired;
    async::SerialQueue m_edits;
    // The last stored text read and its snapshot (pending while it is being read).
    struct CatalogCache {
        QString text;
        QFuture<std::shared_ptr<const CatalogSnapshot>> snapshot;
    };
    std::optional<CatalogCache> m_catalog;
    quint64 m_documentReads = 0;
    std::optional<QString> m_supportUrl;
    QTimer m_updateTimer;
};

}  // namespace kestova
