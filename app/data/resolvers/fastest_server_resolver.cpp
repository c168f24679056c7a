/*
 * Picks the server for the "fastest" choice. resolve fetches the vendor's priority hosts and, when
 * the current subscription has a source address, refreshes that subscription in parallel. It then
 * narrows the server list to regular servers and takes the first one that matches a priority host.
 * The refreshed catalog replaces the caller's servers only when the refresh succeeds. A failed
 * priority fetch ends with priorityUnavailable whatever the refresh did.
 */
#include "data/resolvers/fastest_server_resolver.h"

#include <QFuture>
#include <QHash>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "data/mappers/server_mapper.h"
#include "data/repositories/subscription_repository.h"

namespace kestova {

QString toString(FastestResolveStatus status) {
    switch (status) {
        case FastestResolveStatus::success:
            return QStringLiteral("FastestResolveStatus.success");
        case FastestResolveStatus::priorityUnavailable:
            return QStringLiteral("FastestResolveStatus.priorityUnavailable");
        case FastestResolveStatus::noServers:
            return QStringLiteral("FastestResolveStatus.noServers");
        case FastestResolveStatus::noRegularServers:
            return QStringLiteral("FastestResolveStatus.noRegularServers");
    }
    // Reached only for a value outside the four enumerators, which gives an empty string.
    return {};
}

std::optional<Server> pickServerByPriorityHosts(const QStringList& hosts,
                                                const QList<Server>& servers) {
    if (hosts.isEmpty() || servers.isEmpty()) return std::nullopt;
    QHash<QString, qsizetype> byKey;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // The match key is the node when present, else the host, trimmed and lower-cased; when two
        // servers share a key the earlier one keeps it.
        const QString key = servers[i].node().value_or(servers[i].host()).trimmed().toLower();
        if (!byKey.contains(key)) byKey.insert(key, i);
    }
    // The order of `hosts` decides: hosts ["de-2", "nl-1"] against servers [nl-1, de-2] returns
    // de-2, the earlier priority host, not the earlier server.
    for (const QString& host : hosts) {
        const auto hit = byKey.constFind(host.trimmed().toLower());
        if (hit != byKey.constEnd()) return servers[hit.value()];
    }
    return std::nullopt;
}

QCoro::Task<FastestServerResolution> FastestServerResolver::resolve(QList<Server> servers) {
    // Read before anything starts, because only a saved source address makes a refresh possible.
    const std::optional<StoredSubscription> current = co_await m_subscriptions->getCurrent();
    const bool hasAddress = current && current->hasSourceUrl();

    // The priority request and the refresh run at the same time.
    QFuture<ServerPriorityResult> priority =
        async::share<ServerPriorityResult>(m_priority->fetchPriorityHosts());
    std::optional<QFuture<SubscriptionFetchResult>> refresh;
    if (hasAddress)
        refresh = async::share<SubscriptionFetchResult>(m_subscriptions->refreshFromSavedUrl());
    // The priority result is awaited first, but the refresh is awaited too before any return, so
    // both requests have finished whatever the outcome.
    const ServerPriorityResult hosts = co_await priority;
    std::optional<SubscriptionFetchResult> refreshed;
    if (refresh) refreshed = co_await *refresh;

    // This ends the resolution even when the refresh succeeded; its catalog is stored but not used
    // here.
    if (hosts.status != ServerPriorityStatus::success) {
        logger().warning(QStringLiteral("[Fastest] Priority API failed: ") +
                         toString(hosts.status));
        co_return FastestServerResolution{FastestResolveStatus::priorityUnavailable, std::nullopt};
    }
    // A failed refresh is only logged, and the caller's `servers` stay in use.
    if (refreshed && !refreshed->isSuccess()) {
        logger().warning(QStringLiteral("[Fastest] Subscription refresh failed: ") +
                         toString(refreshed->status));
    } else if (refreshed) {
        // The refreshed catalog as stored, mapped once and shared with the catalog's other
        // readers.
        const std::shared_ptr<const CatalogSnapshot> catalog =
            co_await m_subscriptions->currentCatalog();
        // Without a stored catalog snapshot, the refreshed subscription's own servers and nodes
        // are mapped here instead.
        servers = catalog ? catalog->servers
                          : ServerMapper::fromSubscription(refreshed->subscription->servers(),
                                                           refreshed->subscription->serverNodes());
    }
    if (servers.isEmpty())
        co_return FastestServerResolution{FastestResolveStatus::noServers, std::nullopt};
    QList<Server> regular;
    for (const Server& server : servers) {
        if (server.isRegular()) regular.append(server);
    }
    if (regular.isEmpty())
        co_return FastestServerResolution{FastestResolveStatus::noRegularServers, std::nullopt};
    // Only regular servers can match, so a priority host naming a non-regular server is skipped.
    std::optional<Server> chosen = pickServerByPriorityHosts(hosts.hosts, regular);
    if (!chosen) {
        logger().warning(
            QStringLiteral(
                "[Fastest] Priority hosts [%1] did not match regular servers; falling back "
                "to first regular %2")
                .arg(hosts.hosts.join(QStringLiteral(", ")), regular.first().host()));
        // With no match the first regular server in list order is chosen, so success always
        // carries a server.
        chosen = regular.first();
    }
    co_return FastestServerResolution{FastestResolveStatus::success, chosen};
}

}  // namespace kestova
