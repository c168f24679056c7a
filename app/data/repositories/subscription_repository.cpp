#include "data/repositories/subscription_repository.h"

#include <QPointer>
#include <QScopeGuard>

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
    return {SubscriptionFetchStatus::success, std::move(subscription), std::nullopt};
}
SubscriptionFetchResult SubscriptionFetchResult::invalidResponse(std::optional<QString> message) {
    return {SubscriptionFetchStatus::invalidResponse, std::nullopt,
            message.value_or(S::invalidServerData())};
}
SubscriptionFetchResult SubscriptionFetchResult::serviceUnavailable() {
    return {SubscriptionFetchStatus::serviceUnavailable, std::nullopt, S::serviceUnavailable()};
}
SubscriptionFetchResult SubscriptionFetchResult::notFound() {
    return {SubscriptionFetchStatus::notFound, std::nullopt, S::keyNotFound()};
}
SubscriptionFetchResult SubscriptionFetchResult::networkError(std::optional<QString> message) {
    return {SubscriptionFetchStatus::networkError, std::nullopt,
            message.value_or(S::networkErrorCheckInternet())};
}

SubscriptionRepository::SubscriptionRepository(std::shared_ptr<LocalDataSource> local,
                                               std::shared_ptr<ApiClient> api, Timings timings,
                                               Clock clock, CoreVersionSource coreVersion)
    : m_local(std::move(local)),
      m_api(std::move(api)),
      m_timings(timings),
      m_clock(std::move(clock)),
      m_coreVersion(std::move(coreVersion)) {}

// ---- fetching ----------------------------------------------------------------------------

std::optional<QUrl> SubscriptionRepository::normalisedAddress(const QString& address) {
    // Read tolerantly: a blank, "|", "{" or '"' that a service puts into its addresses is
    // percent-encoded rather than refused, so the saved form is always one the next read takes.
    QUrl url(address.trimmed(), QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;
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
        switch (response.status) {
            case 200:
                co_return parseBody(response.body, url, acceptEmpty);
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

SubscriptionFetchResult SubscriptionRepository::parseBody(const QByteArray& body, const QUrl& url,
                                                          bool acceptEmpty) {
    // The body is read as JSON whatever content type it was declared with.
    const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!doc.is_object()) return SubscriptionFetchResult::invalidResponse();
    const auto expires = doc.find("expires_at");
    if (expires == doc.end() || !expires->is_string())
        return SubscriptionFetchResult::invalidResponse();
    const QDateTime expiresAt =
        parseIsoDateTime(QString::fromStdString(expires->get<std::string>()));
    if (!expiresAt.isValid()) return SubscriptionFetchResult::invalidResponse();
    const auto servers = doc.find("servers");
    if (servers == doc.end() || !servers->is_array())
        return SubscriptionFetchResult::invalidResponse();

    const auto nodesIt = doc.find("server_nodes");
    const nlohmann::json* nodeList =
        nodesIt != doc.end() && nodesIt->is_array() ? &*nodesIt : nullptr;
    QStringList links;
    links.reserve(static_cast<qsizetype>(servers->size()));
    StoredSubscription::Nodes nodes;
    for (size_t i = 0; i < servers->size(); ++i) {
        const nlohmann::json& entry = (*servers)[i];
        QString link;
        if (entry.is_string()) link = QString::fromStdString(entry.get<std::string>());
        if (!entry.is_string() || !isSupportedServerLink(link)) {
            logger().warning(QStringLiteral("Subscription: skipping unsupported server entry"));
            continue;
        }
        links.append(link);
        if (nodeList && i < nodeList->size() && (*nodeList)[i].is_string()) {
            const QString name =
                QString::fromStdString((*nodeList)[i].get<std::string>()).trimmed();
            if (!name.isEmpty()) nodes.insert(ServerMapper::canonical(link), name);
        }
    }
    // A list with nothing usable left would replace the user's catalog with an empty one.
    if (links.isEmpty() && !acceptEmpty) return SubscriptionFetchResult::invalidResponse();
    const auto bytes = [&doc](const char* key) {
        const auto it = doc.find(key);
        return it == doc.end() ? std::nullopt : StoredSubscription::parseOptionalBytes(*it);
    };
    return SubscriptionFetchResult::success(
        StoredSubscription(std::move(links), expiresAt, SubscriptionSource::subscription,
                           url.toString(QUrl::FullyEncoded), bytes("traffic_limit_bytes"),
                           bytes("traffic_used_bytes"), std::move(nodes)));
}

QCoro::Task<SubscriptionFetchResult> SubscriptionRepository::fetchFromUrl(QString url) {
    QPointer<SubscriptionRepository> self(this);
    SubscriptionFetchResult result = co_await fetchAndParse(url, false);
    if (!self) co_return result;
    if (result.isSuccess()) {
        m_knownExpired = result.subscription->isExpired(now());
        co_await save(*result.subscription);
    } else if (result.status == SubscriptionFetchStatus::notFound) {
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
                co_return SubscriptionFetchResult::invalidResponse();
            }
            co_await save(*result.subscription);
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

QCoro::Task<std::optional<StoredSubscription>> SubscriptionRepository::getCurrent() {
    const std::optional<QString> stored = co_await m_local->getSubscriptionJson();
    if (!stored || stored->isEmpty()) co_return std::nullopt;
    try {
        const QByteArray utf8 = stored->toUtf8();
        co_return StoredSubscription::fromJson(nlohmann::json::parse(utf8.begin(), utf8.end()));
    } catch (...) {
        logger().error(QStringLiteral("Stored subscription is unreadable; keeping it as is"),
                       errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> SubscriptionRepository::save(StoredSubscription subscription) {
    QPointer<SubscriptionRepository> self(this);
    const QString text = QString::fromStdString(subscription.toJson().dump());
    // An unchanged catalog is not written again: the document can be megabytes.
    const std::optional<QString> stored = co_await m_local->getSubscriptionJson();
    if (!stored || *stored != text) co_await m_local->setSubscriptionJson(text);
    if (self) emit changed();
}

QCoro::Task<> SubscriptionRepository::clear() {
    QPointer<SubscriptionRepository> self(this);
    co_await m_local->removeSubscriptionJson();
    if (self) emit changed();
}

// ---- edits ---------------------------------------------------------------------------------

QCoro::Task<StoredSubscription> SubscriptionRepository::saveManualServer(QString link) {
    StoredSubscription subscription({link}, now().addSecs(86400), SubscriptionSource::manual);
    co_await save(subscription);
    co_return subscription;
}

QCoro::Task<AppendServerStatus> SubscriptionRepository::appendServer(QString link) {
    return m_edits.run<AppendServerStatus>(
        [this, self = shared_from_this(), link]() -> QCoro::Task<AppendServerStatus> {
            const std::optional<StoredSubscription> current = co_await getCurrent();
            if (!current) {
                co_await saveManualServer(link);
                co_return AppendServerStatus::added;
            }
            const std::optional<Server> server =
                ServerMapper::fromConfigUrl(link, current->serverNodes());
            if (server) {
                for (const Server& existing :
                     ServerMapper::fromSubscription(current->servers(), current->serverNodes())) {
                    if (existing.id() == server->id()) co_return AppendServerStatus::duplicate;
                }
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

QCoro::Task<std::optional<int>> SubscriptionRepository::indexOfId(
    const StoredSubscription& subscription, QString id) {
    const QString wanted = id.trimmed();
    if (wanted.isEmpty()) co_return std::nullopt;
    const QStringList& servers = subscription.servers();
    for (int i = 0; i < servers.size(); ++i) {
        const std::optional<Server> server =
            ServerMapper::fromConfigUrl(servers[i], subscription.serverNodes());
        if (server && server->id() == wanted) co_return i;
    }
    co_return std::nullopt;
}

QCoro::Task<bool> SubscriptionRepository::replaceServer(QString id, QString link) {
    return m_edits.run<bool>([this, self = shared_from_this(), id, link]() -> QCoro::Task<bool> {
        const std::optional<StoredSubscription> current = co_await getCurrent();
        if (!current) co_return false;
        const std::optional<int> index = co_await indexOfId(*current, id);
        if (!index) co_return false;
        QStringList servers = current->servers();
        const QString oldLink = servers[*index];
        servers[*index] = link;
        StoredSubscription::Nodes nodes = current->serverNodes();
        const auto name = nodes.constFind(ServerMapper::canonical(oldLink));
        if (name != nodes.constEnd()) nodes.insert(ServerMapper::canonical(link), name.value());
        co_await save(current->withServers(servers, nodes));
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
        const std::optional<StoredSubscription> current = co_await getCurrent();
        if (!current) co_return -1;
        const std::optional<int> index = co_await indexOfId(*current, id);
        if (!index) co_return -1;
        QStringList servers = current->servers();
        servers.removeAt(*index);
        co_await save(current->withServers(servers));
        co_return *index;
    });
}

QCoro::Task<TrafficQuota> SubscriptionRepository::refreshTraffic() {
    QPointer<SubscriptionRepository> self(this);
    co_await refreshFromSavedUrl();
    if (!self) co_return TrafficQuota::unknown();
    co_return TrafficQuota::fromSubscription(co_await getCurrent());
}

}  // namespace kestova
