/*
 * Keeps the server catalog and the user's choice as one immutable state rebuilt by events. add
 * starts each handler detached, so handlers can overlap at their waits, and each handler checks
 * its QPointer after a wait. load reads the catalog and the stored choice, decides gating and
 * resolves the choice to an id. start and refresh decide when to load and when to fetch again, and
 * every new state passes through publish.
 */
#include "blocs/server_selection/server_selection_bloc.h"

#include <QPointer>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "data/data_sources/local_data_source.h"
#include "data/repositories/subscription_repository.h"

namespace kestova {

namespace {
// Field-by-field equality, so a change in any listed field, not only the id, makes operator==
// report a new state.
bool sameServer(const Server& a, const Server& b) {
    return a.id() == b.id() && a.node() == b.node() && a.countryCode() == b.countryCode() &&
           a.name() == b.name() && a.category() == b.category() && a.host() == b.host() &&
           a.configUrl() == b.configUrl();
}
const char* boolText(bool value) {
    return value ? "true" : "false";
}
}  // namespace

// Plain optionals replace a field only when given; the two Clearable ids keep, set or clear as
// their argument says.
ServerSelectionState ServerSelectionState::copyWith(Changes changes) const {
    ServerSelectionState next = *this;
    if (changes.servers) next.servers = std::move(*changes.servers);
    if (changes.isGated) next.isGated = *changes.isGated;
    next.selectedId = changes.selectedId.applyTo(selectedId);
    if (changes.status) next.status = *changes.status;
    next.fastestTargetId = changes.fastestTargetId.applyTo(fastestTargetId);
    return next;
}

std::optional<Server> ServerSelectionState::selectedServer() const {
    if (!selectedId) return std::nullopt;
    for (const Server& server : servers) {
        if (server.id() == *selectedId) return server;
    }
    return std::nullopt;
}

// Empty unless the choice is Fastest, which includes a selectedId naming no listed server; a
// target id not in the list also gives empty.
std::optional<Server> ServerSelectionState::fastestTarget() const {
    if (!isFastest() || !fastestTargetId) return std::nullopt;
    for (const Server& server : servers) {
        if (server.id() == *fastestTargetId) return server;
    }
    return std::nullopt;
}

// Scalars and list sizes first, then servers pairwise in order, so the same servers reordered
// count as a change.
bool ServerSelectionState::operator==(const ServerSelectionState& other) const {
    if (isGated != other.isGated || selectedId != other.selectedId || status != other.status ||
        fastestTargetId != other.fastestTargetId || servers.size() != other.servers.size()) {
        return false;
    }
    for (qsizetype i = 0; i < servers.size(); ++i) {
        if (!sameServer(servers[i], other.servers[i])) return false;
    }
    return true;
}

std::optional<QString> resolveStoredChoice(const std::optional<QString>& stored,
                                           const QList<Server>& servers) {
    // An absent or empty stored value resolves to no choice, which the state reads as Fastest.
    if (!stored || stored->isEmpty()) return std::nullopt;
    for (const Server& server : servers) {
        if (server.id() == *stored) return server.id();
    }
    // Exact ids win because the first loop finishes before this one starts; here a stored "a"
    // matches an id "a|x", and a stored "a|x" matches an id "a".
    for (const Server& server : servers) {
        if (server.id().startsWith(*stored + u'|') || stored->startsWith(server.id() + u'|'))
            return server.id();
    }
    // Last, a bare host matches the first server with that host; the server's id is returned in
    // every case.
    for (const Server& server : servers) {
        if (server.host() == *stored) return server.id();
    }
    return std::nullopt;
}

ServerSelectionBloc::ServerSelectionBloc(std::shared_ptr<LocalDataSource> local,
                                         std::shared_ptr<SubscriptionRepository> repository,
                                         QObject* parent)
    : QObject(parent), m_local(std::move(local)), m_repository(std::move(repository)) {
    // Each repository change queues a load through add, so it runs detached like any other event.
    connect(m_repository.get(), &SubscriptionRepository::changed, this,
            [this] { add(ServerSelectionLoaded{}); });
}

void ServerSelectionBloc::add(ServerSelectionEvent event) {
    async::runDetached(handle(std::move(event)));
}

void ServerSelectionBloc::publish(ServerSelectionState next) {
    if (m_closed || next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

QCoro::Task<> ServerSelectionBloc::handle(ServerSelectionEvent event) {
    QPointer<ServerSelectionBloc> self(this);
    if (std::holds_alternative<ServerCatalogStarted>(event)) {
        co_await start();
    } else if (std::holds_alternative<ServerSelectionLoaded>(event)) {
        co_await load();
    } else if (std::holds_alternative<ServerListRefreshRequested>(event)) {
        co_await refresh();
    } else if (std::holds_alternative<ServerListExternalRefreshStarted>(event)) {
        publish(m_state.copyWith({.status = ServerCatalogStatus::loading}));
    } else if (const auto* picked = std::get_if<ServerPicked>(&event)) {
        const QString id = picked->server.id();
        // The choice is stored before it is published, and picking a server drops the previous
        // fastest target.
        co_await m_local->setSelectedServerHost(id);
        if (!self) co_return;
        publish(m_state.copyWith({.selectedId = id, .fastestTargetId = std::nullopt}));
    } else if (std::holds_alternative<FastestSelected>(event)) {
        co_await m_local->setSelectedServerHost(std::nullopt);
        if (!self) co_return;
        publish(m_state.copyWith({.selectedId = std::nullopt}));
    } else if (const auto* resolved = std::get_if<FastestTargetResolved>(&event)) {
        publish(m_state.copyWith({.fastestTargetId = resolved->server.id()}));
    } else if (const auto* removed = std::get_if<ServerRemoved>(&event)) {
        co_await m_repository->removeServer(removed->id);
        // Each list change is followed by a reload unless the bloc went away during the call.
        if (self) co_await load();
    } else if (const auto* restored = std::get_if<ServerRestored>(&event)) {
        co_await m_repository->insertServerAt(restored->index, restored->link);
        if (self) co_await load();
    } else if (const auto* edited = std::get_if<ServerEdited>(&event)) {
        co_await m_repository->replaceServer(edited->id, edited->link);
        if (self) co_await load();
    }
}

QCoro::Task<> ServerSelectionBloc::load() {
    QPointer<ServerSelectionBloc> self(this);
    try {
        const std::shared_ptr<const CatalogSnapshot> catalog =
            co_await m_repository->currentCatalog();
        if (!self) co_return;
        const StoredSubscription* subscription = catalog ? &catalog->subscription : nullptr;
        QList<Server> servers = catalog ? catalog->servers : QList<Server>();
        const std::optional<QString> stored = co_await m_local->getSelectedServerHost();
        if (!self) co_return;
        const bool hasSubscription = subscription != nullptr;
        const bool hasSourceUrl = hasSubscription && subscription->hasSourceUrl();
        const bool expired = m_repository->knownExpired().value_or(false);
        // Gated when there are no servers, or when a subscription with a source address is known
        // expired; an unknown expiry counts as not expired. For example, five servers, an address
        // and expired true give gated.
        const bool gated = servers.isEmpty() || (hasSourceUrl && expired);
        // Logs only on the change into gated, not on every load while gated.
        if (gated && !m_state.isGated) {
            logger().warning(
                QStringLiteral("[Catalog] Gating start screen: servers=%1, hasSubscription=%2, "
                               "hasSourceUrl=%3, expired=%4")
                    .arg(servers.size())
                    .arg(QLatin1String(boolText(hasSubscription)),
                         QLatin1String(boolText(hasSourceUrl)), QLatin1String(boolText(expired))));
        }
        const std::optional<QString> selected = resolveStoredChoice(stored, servers);
        // A stored choice that no longer resolves becomes Fastest; fastestTargetId is not touched.
        publish(m_state.copyWith({.servers = std::move(servers),
                                  .isGated = gated,
                                  .selectedId = selected,
                                  .status = ServerCatalogStatus::ready}));
    } catch (...) {
        logger().error(QStringLiteral("ServerSelectionBloc load failed"),
                       errorText(std::current_exception()));
        // On any failure the screen gets an empty, gated, ready state with no choice instead of
        // staying in loading.
        if (self) {
            publish(m_state.copyWith({.servers = QList<Server>(),
                                      .isGated = true,
                                      .selectedId = std::nullopt,
                                      .status = ServerCatalogStatus::ready}));
        }
    }
}

QCoro::Task<> ServerSelectionBloc::start() {
    QPointer<ServerSelectionBloc> self(this);
    std::optional<StoredSubscription> subscription;
    try {
        // A failed read leaves subscription empty, which leads to a load that reports the error.
        subscription = co_await m_repository->getCurrent();
    } catch (...) {
        // load() reports the store's failure.
    }
    if (!self) co_return;
    const bool hasAddress = subscription && subscription->hasSourceUrl();
    // With no address: load only. With an address not expired: load, then fetch. With an address
    // already expired: fetch only, with no first load.
    if (!hasAddress || !subscription->isExpired()) co_await load();
    if (self && hasAddress) co_await refresh();
}

QCoro::Task<> ServerSelectionBloc::refresh() {
    QPointer<ServerSelectionBloc> self(this);
    publish(m_state.copyWith({.status = ServerCatalogStatus::loading}));
    try {
        const SubscriptionFetchResult result = co_await m_repository->refreshFromSavedUrl();
        if (!result.isSuccess()) {
            logger().warning(QStringLiteral("Server list refresh failed: ") +
                             result.message.value_or(QString()));
        }
    } catch (...) {
        logger().error(QStringLiteral("Server list refresh failed"),
                       errorText(std::current_exception()));
    }
    // The reload is queued as an event, not awaited, and follows success and failure alike, so
    // status leaves loading through load.
    if (self) add(ServerSelectionLoaded{});
}

}  // namespace kestova
