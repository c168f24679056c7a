#include "data/repositories/subscription_repository.h"

#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>

#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "data/mappers/server_mapper.h"

namespace kestova {

QString toString(SubscriptionFetchStatus status) {
    switch (status) {
        case SubscriptionFetchStatus::success:
            return QStringLiteral("SubscriptionFetchStatus.success");
        case SubscriptionFetchStatus::invalidResponse:
            return QStringLiteral("SubscriptionFetchStatus.invalidResponse");
        case SubscriptionFetchStatus::serviceUnavailable:
            return QStringLiteral("SubscriptionFetchStatus.serviceUnavailable");
        case SubscriptionFetchStatus::notFound:
            return QStringLiteral("SubscriptionFetchStatus.notFound");
        case SubscriptionFetchStatus::networkError:
            return QStringLiteral("SubscriptionFetchStatus.networkError");
    }
    return {};
}

SubscriptionFetchResult SubscriptionFetchResult::success(StoredSubscription subscription) {
    return {SubscriptionFetchStatus::success, std::move(subscription), std::nullopt, {}};
}
SubscriptionFetchResult SubscriptionFetchResult::invalidResponse(std::optional<QString> message) {
    return {SubscriptionFetchStatus::invalidResponse,
            std::nullopt,
            message.value_or(S::invalidServerData()),
            {}};
}
SubscriptionFetchResult SubscriptionFetchResult::serviceUnavailable() {
    return {SubscriptionFetchStatus::serviceUnavailable, std::nullopt, S::serviceUnavailable(), {}};
}
SubscriptionFetchResult SubscriptionFetchResult::notFound() {
    return {SubscriptionFetchStatus::notFound, std::nullopt, S::keyNotFound(), {}};
}
SubscriptionFetchResult SubscriptionFetchResult::networkError(std::optional<QString> message) {
    return {SubscriptionFetchStatus::networkError,
            std::nullopt,
            message.value_or(S::networkErrorCheckInternet()),
            {}};
}

SubscriptionRepository::SubscriptionRepository(std::shared_ptr<LocalDataSource> local,
                                               std::shared_ptr<ApiClient> api, Timings timings,
                                               Clock clock, CoreVersionSource coreVersion)
    : m_local(std::move(local)),
      m_api(std::move(api)),
      m_timings(timings),
      m_clock(std::move(clock)),
      m_coreVersion(std::move(coreVersion)) {
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this,
            [this] { async::runDetached(refreshOnSchedule()); });
}

QCoro::Task<> SubscriptionRepository::refreshOnSchedule() {
    co_await refreshFromSavedUrl();
}

void SubscriptionRepository::applyHints(const SubscriptionServiceHints& hints) {
    m_supportUrl = hints.supportUrl;
    if (hints.updateIntervalHours) {
        m_updateTimer.start(m_timings.updateIntervalHour * *hints.updateIntervalHours);
    } else {
        m_updateTimer.stop();
    }
}

void SubscriptionRepository::forgetHints() {
    m_supportUrl.reset();
    m_updateTimer.stop();
}

// ---- fetching ----------------------------------------------------------------------------

std::optional<QUrl> SubscriptionRepository::normalisedAddress(const QString& address) {
    // Read tolerantly: a blank, "|", "{" or '"' that a service puts into its addresses is
    // percent-encoded rather than refused, so the saved form is always one the next read takes.
    QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    // QUrl gives the scheme in lower case.
    if (url.scheme() != u"https" && url.scheme() != u"http") return std::nullopt;
    // The address as it prints after parsing: scheme and host lower-cased (QUrl does that), and
    // a default port left out.
    if ((url.scheme() == u"https" && url.port() == 443) ||
        (url.scheme() == u"http" && url.port() == 80)) {
        url.setPort(-1);
    }
    // Re-read from its fully encoded text, so the request goes out exactly as it is saved.
    url = QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchAndParse(QString address,
                                                                           bool acceptEmpty) {
    const std::optional<QUrl> normalised = normalisedAddress(address);
    if (!normalised) co_return SubscriptionFetchResult::invalidResponse(S::invalidLink());
    const QUrl url = *normalised;
    // The request lives as long as this fetch: it is aborted when the overall limit passes or
    // when the repository (the object's parent) is destroyed.
    const QPointer<QObject> fetch = new QObject(this);
    const auto endRequest = qScopeGuard([&fetch] { delete fetch.data(); });
    const std::chrono::milliseconds limit = m_timings.request;
    const std::optional<SubscriptionFetchResult> result =
        co_await async::withTimeout(requestAndParse(url, acceptEmpty, fetch), limit);
    if (!result) {
        // The address stays out of the log: it is the user's key.
        logger().warning(QStringLiteral("Subscription request timed out after %1s")
                             .arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
        co_return SubscriptionFetchResult::networkError();
    }
    co_return *result;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::requestAndParse(
    QUrl url, bool acceptEmpty, QPointer<QObject> fetch) {
    QPointer<SubscriptionRepository> self(this);
    try {
        HttpRequestOptions options;
        options.sendTimeout = m_timings.send;
        options.receiveTimeout = m_timings.receive;
        options.abortWith = fetch;
        if (m_coreVersion) {
            const std::optional<QString> core = co_await m_coreVersion();
            // The fetch was given up meanwhile: nobody waits for an answer.
            if (!self || !fetch) co_return SubscriptionFetchResult::networkError();
            if (core) options.headers.append({QByteArrayLiteral("X-Kestova-Core"), core->toUtf8()});
        }
        const HttpResponse response = co_await m_api->http().get(url, options);
        if (response.status == 200) {
            SubscriptionFetchResult read =
                co_await readBody(response.body, response.headers, url, acceptEmpty);
            co_return read;
        }
        switch (response.status) {
            case 404:
                co_return SubscriptionFetchResult::notFound();
            case 503:
                co_return SubscriptionFetchResult::serviceUnavailable();
            default:
                co_return SubscriptionFetchResult::networkError(
                    S::serverReturnedHttp(response.status));
        }
    } catch (const HttpError& error) {
        if (error.kind() == HttpError::Kind::cancelled) {
            // The fetch was given up (or the client closed): whoever gave up reports it.
        } else if (error.kind() == HttpError::Kind::timeout) {
            logger().warning(QStringLiteral("Subscription request timed out"));
        } else if (error.kind() == HttpError::Kind::tooLarge) {
            logger().error(QStringLiteral("Subscription parsing failed"), error.kindText());
            co_return SubscriptionFetchResult::invalidResponse();
        } else {
            // Only the kind: the network layer's text names the host, and the address is the
            // user's key.
            logger().error(QStringLiteral("Subscription request failed"), error.kindText());
        }
        co_return SubscriptionFetchResult::networkError();
    } catch (...) {
        logger().error(QStringLiteral("Subscription parsing failed"),
                       errorText(std::current_exception()));
        co_return SubscriptionFetchResult::invalidResponse();
    }
}

namespace {

// Runs `work` on the shared thread pool; the UI thread awaits the future. For work that neither
// logs nor touches the app's objects.
template <typename T, typename Work>
QFuture<T> onPool(Work work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

// A fetched body read on the thread pool. Made outside the coroutines: g++ 12 miscounts a
// by-value coroutine parameter captured by a lambda.
QFuture<std::shared_ptr<const SubscriptionBody>> readOnPool(const QByteArray& body,
                                                            const SubscriptionBodyLimits& limits) {
    return onPool<std::shared_ptr<const SubscriptionBody>>([body, limits] {
        return std::make_shared<const SubscriptionBody>(SubscriptionBody::read(body, limits));
    });
}

// A fixed expiry for a list whose service names none: the last moment the catalog can store.
QDateTime noExpiry() {
    return QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
}

// A read body turned into the catalog entry by entry, so that a long server list can be taken in
// slices on the UI thread (parsing links may log).
class FetchedBody {
public:
    FetchedBody(const SubscriptionBody& body, const SubscriptionHeaders::Fields& headers)
        : m_body(body), m_headers(SubscriptionHeaders::read(headers)) {
        m_links.reserve(body.entries().size());
    }
    bool isValid() const { return m_body.isValid(); }
    bool atEnd() const { return m_next >= size(); }
    qsizetype size() const { return m_body.entries().size(); }

    void readNext() {
        const qsizetype i = m_next++;
        const std::optional<QString>& entry = m_body.entries()[i];
        if (!entry || !isSupportedServerLink(*entry)) {
            logger().warning(QStringLiteral("Subscription: skipping unsupported server entry"));
            return;
        }
        const QString& link = *entry;
        m_links.append(link);
        const auto& names = m_body.nodeNames();
        if (i < names.size() && names[i]) {
            const QString name = names[i]->trimmed();
            if (!name.isEmpty()) m_nodes.insert(ServerMapper::canonical(link), name);
        }
        // The list is judged by what maps to a server: one is enough.
        if (!m_usable) m_usable = ServerMapper::fromConfigUrl(link).has_value();
    }

    SubscriptionFetchResult finish(const QUrl& url, bool acceptEmpty) {
        report();
        // Links that all fail to map would replace the user's catalog with nothing usable.
        if (!m_usable) {
            m_links.clear();
            m_nodes.clear();
        }
        if (m_links.isEmpty() && !acceptEmpty) return SubscriptionFetchResult::invalidResponse();
        const bool vendor = m_body.kind() == SubscriptionBody::Kind::vendor;
        // The document's own figures first; the headers fill in what it leaves out.
        std::optional<qint64> limit = vendor ? m_body.trafficLimitBytes() : std::nullopt;
        std::optional<qint64> used = vendor ? m_body.trafficUsedBytes() : std::nullopt;
        if (!limit) limit = m_headers.limitBytes();
        if (!used) used = m_headers.usedBytes();
        const QDateTime expiresAt =
            vendor ? m_body.expiresAt() : m_headers.expiresAt().value_or(noExpiry());
        SubscriptionFetchResult result = SubscriptionFetchResult::success(
            StoredSubscription(std::move(m_links), expiresAt, SubscriptionSource::subscription,
                               url.toString(QUrl::FullyEncoded), limit, used, std::move(m_nodes)));
        result.hints = {m_headers.updateIntervalHours, m_headers.supportUrl};
        return result;
    }

private:
    void report() const {
        if (m_body.unsupportedLinks() > 0) {
            logger().info(QStringLiteral("Subscription: %1 links of unsupported kinds skipped")
                              .arg(m_body.unsupportedLinks()));
        }
        if (!m_headers.ignored.isEmpty()) {
            logger().warning(QStringLiteral("Subscription: ignored malformed headers: ") +
                             m_headers.ignored.join(QStringLiteral(", ")));
        }
        if (m_headers.title)
            logger().info(QStringLiteral("Subscription title: ") + *m_headers.title);
    }

    const SubscriptionBody& m_body;
    const SubscriptionHeaders m_headers;
    qsizetype m_next = 0;
    bool m_usable = false;
    QStringList m_links;
    StoredSubscription::Nodes m_nodes;
};

// The result for a body that is not a subscription; a body refused for its size says so.
SubscriptionFetchResult refused(const SubscriptionBody& body) {
    if (body.refusal() == SubscriptionBody::Refusal::tooDeep ||
        body.refusal() == SubscriptionBody::Refusal::tooManyServers) {
        logger().error(QStringLiteral("Subscription parsing failed"), toString(body.refusal()));
    }
    return SubscriptionFetchResult::invalidResponse();
}

}  // namespace

SubscriptionFetchResult SubscriptionRepository::parseBody(
    const QByteArray& received, const QUrl& url, bool acceptEmpty,
    const SubscriptionHeaders::Fields& headers, const SubscriptionBodyLimits& limits) {
    const SubscriptionBody body = SubscriptionBody::read(received, limits);
    if (!body.isValid()) return refused(body);
    FetchedBody reader(body, headers);
    while (!reader.atEnd()) reader.readNext();
    return reader.finish(url, acceptEmpty);
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::readBody(
    QByteArray received, SubscriptionHeaders::Fields headers, QUrl url, bool acceptEmpty) {
    QPointer<SubscriptionRepository> self(this);
    // As parseBody, with the body read on the thread pool and the entries (whose links are
    // parsed, which may log) taken on the UI thread in slices.
    const std::shared_ptr<const SubscriptionBody> body =
        co_await readOnPool(received, m_timings.bodyLimits);
    if (!self) co_return SubscriptionFetchResult::networkError();
    if (!body->isValid()) co_return refused(*body);
    FetchedBody reader(*body, headers);
    if (!co_await async::runSliced(reader.size(), m_timings.mappingSlice, QPointer<QObject>(this),
                                   [&reader](qsizetype) { reader.readNext(); })) {
        co_return SubscriptionFetchResult::networkError();
    }
    co_return reader.finish(url, acceptEmpty);
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchFromUrl(QString url,
                                                                          ImportOrigin origin) {
    QPointer<SubscriptionRepository> self(this);
    SubscriptionFetchResult result = co_await fetchAndParse(url, false);
    if (!self) co_return result;
    if (result.isSuccess()) {
        m_knownExpired = result.subscription->isExpired(now());
        co_await save(*result.subscription);
        if (self) applyHints(result.hints);
    } else if (result.status == SubscriptionFetchStatus::notFound &&
               origin == ImportOrigin::userKey) {
        co_await clear();
    }
    co_return result;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::refreshFromSavedUrl() {
    QFuture<SubscriptionFetchResult> pending;
    if (m_pendingRefresh) {
        pending = *m_pendingRefresh;
    } else {
        pending = async::share<SubscriptionFetchResult>(runRefresh());
        // A refresh that finished without waiting has already forgotten itself.
        if (!pending.isFinished()) m_pendingRefresh = pending;
    }
    co_return co_await pending;
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::runRefresh() {
    QPointer<SubscriptionRepository> self(this);
    struct Forget {
        QPointer<SubscriptionRepository> repository;
        ~Forget() {
            if (repository) repository->m_pendingRefresh.reset();
        }
    } forget{self};

    const std::optional<StoredSubscription> current = co_await getCurrent();
    if (!self) co_return SubscriptionFetchResult::networkError();
    if (!current || !current->hasSourceUrl()) {
        co_return SubscriptionFetchResult::networkError(S::subscriptionUrlMissing());
    }
    const QString address = *current->sourceUrl();
    SubscriptionFetchResult result = co_await fetchAndParse(address, true);
    if (!self) co_return result;
    if (result.isSuccess()) {
        const std::optional<StoredSubscription> latest = co_await getCurrent();
        if (!self) co_return result;
        // A catalog replaced while the request ran is left alone.
        if (latest && latest->sourceUrl() == address) {
            m_knownExpired = result.subscription->isExpired(now());
            if (result.subscription->servers().isEmpty()) {
                co_await save(
                    result.subscription->withServers(latest->servers(), latest->serverNodes()));
                if (self) applyHints(result.hints);
                co_return SubscriptionFetchResult::invalidResponse();
            }
            co_await save(*result.subscription);
            if (self) applyHints(result.hints);
        }
    } else {
        const std::optional<StoredSubscription> latest = co_await getCurrent();
        if (!self) co_return result;
        m_knownExpired = latest ? std::optional<bool>(latest->isExpired(now())) : std::nullopt;
        emit changed();  // listeners leave their loading state
    }
    co_return result;
}

// ---- stored document -----------------------------------------------------------------------

namespace {
// The same text; a shared copy is recognised without reading it.
bool sameText(const QString& a, const QString& b) {
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// A catalog's stored text, made on the thread pool: a large one takes longer than a frame.
QFuture<QString> encodeOnPool(StoredSubscription subscription) {
    return onPool<QString>([subscription = std::move(subscription)] {
        return QString::fromStdString(subscription.toJson().dump());
    });
}

// The outcome of reading a stored document off the UI thread.
struct ReadDocument {
    std::optional<StoredSubscription> subscription;
    QString error;
};

// Parsing logs nothing, so it can run on the thread pool: a large catalog takes longer than a
// frame to parse.
QFuture<ReadDocument> readDocumentOnPool(const QString& text) {
    return onPool<ReadDocument>([text]() -> ReadDocument {
        try {
            const QByteArray utf8 = text.toUtf8();
            return {StoredSubscription::fromJson(nlohmann::json::parse(utf8.begin(), utf8.end())),
                    {}};
        } catch (...) {
            return {std::nullopt, errorText(std::current_exception())};
        }
    });
}
}  // namespace

QCoro::Task<std::optional<StoredSubscription>> SubscriptionRepository::getCurrent() {
    const std::shared_ptr<const CatalogSnapshot> catalog = co_await currentCatalog();
    if (!catalog) co_return std::nullopt;
    co_return catalog->subscription;
}

QCoro::Task<std::shared_ptr<const CatalogSnapshot>> SubscriptionRepository::currentCatalog() {
    QPointer<SubscriptionRepository> self(this);
    const std::optional<QString> stored = co_await m_local->getSubscriptionJson();
    if (!self) co_return std::shared_ptr<const CatalogSnapshot>();
    if (!stored || stored->isEmpty()) {
        m_catalog.reset();
        co_return std::shared_ptr<const CatalogSnapshot>();
    }
    // Another process (or an edit) may have replaced the document: the text is the key. The
    // store hands out the text it holds, shared, so an unchanged catalog is known without
    // comparing its megabytes.
    if (!m_catalog || !sameText(m_catalog->text, *stored)) {
        m_catalog.reset();  // the old text and snapshot go before the new ones are made
        m_catalog = CatalogCache{*stored, async::share(readCatalog(*stored))};
    }
    QFuture<std::shared_ptr<const CatalogSnapshot>> snapshot = m_catalog->snapshot;
    co_return co_await snapshot;
}

QCoro::Task<std::shared_ptr<const CatalogSnapshot>> SubscriptionRepository::readCatalog(
    QString text) {
    QPointer<SubscriptionRepository> self(this);
    ++m_documentReads;
    ReadDocument document = co_await readDocumentOnPool(text);
    if (!self) co_return std::shared_ptr<const CatalogSnapshot>();
    if (!document.subscription) {
        // Once per stored text: the same document is not read again until it changes.
        logger().error(QStringLiteral("Stored subscription is unreadable; keeping it as is"),
                       document.error);
        co_return std::shared_ptr<const CatalogSnapshot>();
    }
    co_return co_await mapCatalog(std::move(*document.subscription));
}

QCoro::Task<std::shared_ptr<const CatalogSnapshot>> SubscriptionRepository::mapCatalog(
    StoredSubscription subscription) {
    QPointer<SubscriptionRepository> self(this);
    // Mapping may log, so it stays on the UI thread, in slices that leave room for other events.
    // A catalog of many thousand servers takes longer than a frame to free: whoever lets go
    // of a snapshot last, it is freed on the thread pool.
    std::shared_ptr<CatalogSnapshot> catalog(
        new CatalogSnapshot{std::move(subscription), {}, {}}, [](CatalogSnapshot* snapshot) {
            if (QThreadPool* pool = QThreadPool::globalInstance()) {
                pool->start([snapshot] { delete snapshot; });
            } else {
                delete snapshot;
            }
        });
    const QStringList& links = catalog->subscription.servers();
    ServerMapper::ListBuilder builder(catalog->subscription.serverNodes(), links.size());
    catalog->linkIndexById.reserve(links.size());
    CatalogSnapshot* target = catalog.get();
    if (!co_await async::runSliced(links.size(), m_timings.mappingSlice, QPointer<QObject>(this),
                                   [&builder, &links, target](qsizetype i) {
                                       if (builder.add(links[i])) {
                                           target->linkIndexById.insert(
                                               builder.servers().last().id(), i);
                                       }
                                   })) {
        co_return std::shared_ptr<const CatalogSnapshot>();
    }
    catalog->servers = builder.take();
    co_return std::shared_ptr<const CatalogSnapshot>(std::move(catalog));
}

QCoro::Task<> SubscriptionRepository::save(StoredSubscription subscription) {
    QPointer<SubscriptionRepository> self(this);
    const std::shared_ptr<LocalDataSource> local = m_local;
    const QString text = co_await encodeOnPool(std::move(subscription));
    // An unchanged catalog is not written again: the document can be megabytes.
    const std::optional<QString> stored = co_await local->getSubscriptionJson();
    if (!stored || !sameText(*stored, text)) co_await local->setSubscriptionJson(text);
    if (self) emit changed();
}

QCoro::Task<> SubscriptionRepository::clear() {
    QPointer<SubscriptionRepository> self(this);
    forgetHints();
    co_await m_local->removeSubscriptionJson();
    if (self) emit changed();
}

// ---- edits ---------------------------------------------------------------------------------

QCoro::Task<StoredSubscription> SubscriptionRepository::saveManualServer(QString link) {
    StoredSubscription subscription({link}, now().addSecs(86400), SubscriptionSource::manual);
    forgetHints();
    co_await save(subscription);
    co_return subscription;
}

QCoro::Task<AppendServerStatus> SubscriptionRepository::appendServer(QString link) {
    return m_edits.run<AppendServerStatus>(
        [this, self = shared_from_this(), link]() -> QCoro::Task<AppendServerStatus> {
            const std::shared_ptr<const CatalogSnapshot> catalog = co_await currentCatalog();
            if (!catalog) {
                co_await saveManualServer(link);
                co_return AppendServerStatus::added;
            }
            const StoredSubscription* current = &catalog->subscription;
            const std::optional<Server> server =
                ServerMapper::fromConfigUrl(link, current->serverNodes());
            if (server) {
                if (catalog->linkIndexById.contains(server->id()))
                    co_return AppendServerStatus::duplicate;
            } else if (current->servers().contains(link)) {
                co_return AppendServerStatus::duplicate;
            }
            QDateTime expiresAt = current->expiresAt();
            if (!current->hasSourceUrl()) expiresAt = std::max(expiresAt, now().addSecs(24 * 3600));
            QStringList servers = current->servers();
            servers.append(link);
            co_await save(current->withServers(servers).withExpiresAt(expiresAt));
            co_return AppendServerStatus::added;
        });
}

namespace {
// The catalog with the link at `index` replaced and its node name, when it has one, also kept
// under the new link's canonical form. Made on the thread pool: copying the lists of a large
// catalog takes longer than a frame.
QFuture<StoredSubscription> replacedOnPool(std::shared_ptr<const CatalogSnapshot> catalog,
                                           qsizetype index, QString link, QString oldCanonical,
                                           QString newCanonical) {
    return onPool<StoredSubscription>([catalog = std::move(catalog), index, link = std::move(link),
                                       oldCanonical = std::move(oldCanonical),
                                       newCanonical = std::move(newCanonical)] {
        const StoredSubscription& current = catalog->subscription;
        QStringList servers = current.servers();
        servers[index] = link;
        StoredSubscription::Nodes nodes = current.serverNodes();
        const auto name = nodes.constFind(oldCanonical);
        if (name != nodes.constEnd()) nodes.insert(newCanonical, name.value());
        return current.withServers(std::move(servers), std::move(nodes));
    });
}
}  // namespace

QCoro::Task<bool> SubscriptionRepository::replaceServer(QString id, QString link) {
    return m_edits.run<bool>([this, self = shared_from_this(), id, link]() -> QCoro::Task<bool> {
        const std::shared_ptr<const CatalogSnapshot> catalog = co_await currentCatalog();
        if (!catalog) co_return false;
        const auto index = catalog->linkIndexById.constFind(id.trimmed());
        if (index == catalog->linkIndexById.cend()) co_return false;
        // The canonical forms are made here: parsing a link may log.
        StoredSubscription replaced = co_await replacedOnPool(
            catalog, *index, link, ServerMapper::canonical(catalog->subscription.servers()[*index]),
            ServerMapper::canonical(link));
        co_await save(std::move(replaced));
        co_return true;
    });
}

QCoro::Task<> SubscriptionRepository::insertServerAt(int index, QString link) {
    return m_edits.run<void>([this, self = shared_from_this(), index, link]() -> QCoro::Task<> {
        const std::optional<StoredSubscription> current = co_await getCurrent();
        if (!current || current->servers().contains(link)) co_return;
        QStringList servers = current->servers();
        const int at =
            index < 0 || index > servers.size() ? static_cast<int>(servers.size()) : index;
        servers.insert(at, link);
        co_await save(current->withServers(servers));
    });
}

QCoro::Task<int> SubscriptionRepository::removeServer(QString id) {
    return m_edits.run<int>([this, self = shared_from_this(), id]() -> QCoro::Task<int> {
        const std::shared_ptr<const CatalogSnapshot> catalog = co_await currentCatalog();
        if (!catalog) co_return -1;
        const auto index = catalog->linkIndexById.constFind(id.trimmed());
        if (index == catalog->linkIndexById.cend()) co_return -1;
        QStringList servers = catalog->subscription.servers();
        servers.removeAt(*index);
        co_await save(catalog->subscription.withServers(servers));
        co_return static_cast<int>(*index);
    });
}

QCoro::Task<TrafficQuota> SubscriptionRepository::refreshTraffic() {
    QPointer<SubscriptionRepository> self(this);
    co_await refreshFromSavedUrl();
    if (!self) co_return TrafficQuota::unknown();
    co_return TrafficQuota::fromSubscription(co_await getCurrent());
}

}  // namespace kestova
