#pragma once

#include <QCoroTask>
#include <QList>

#include <memory>
#include <optional>

#include "data/models/server.h"
#include "data/resolvers/server_priority_repository.h"

namespace kestova {

class SubscriptionRepository;

enum class FastestResolveStatus { success, priorityUnavailable, noServers, noRegularServers };
QString toString(FastestResolveStatus status);  // "FastestResolveStatus.<name>"

struct FastestServerResolution {
    FastestResolveStatus status;
    std::optional<Server> server;  // present exactly on success
};

// The first server whose node (or, without one, host) stands earliest in the priority list;
// absent when either list is empty or nothing matches.
std::optional<Server> pickServerByPriorityHosts(const QStringList& hosts,
                                                const QList<Server>& servers);

// "Fastest" means the first regular server in the vendor's priority order, chosen on a
// freshly refreshed catalog.
class FastestServerResolver {
public:
    FastestServerResolver(std::shared_ptr<ServerPriorityRepository> priority,
                          std::shared_ptr<SubscriptionRepository> subscriptions)
        : m_priority(std::move(priority)), m_subscriptions(std::move(subscriptions)) {}

    // Fails only when reading or refreshing the stored subscription throws.
    QCoro::Task<FastestServerResolution> resolve(QList<Server> servers);

private:
    std::shared_ptr<ServerPriorityRepository> m_priority;
    std::shared_ptr<SubscriptionRepository> m_subscriptions;
};

}  // namespace kestova
