/*
 * Holds the subscription's traffic quota and whether a refresh is under way. load reads the stored
 * subscription and replaces only the quota. refresh marks refreshing, asks the repository for
 * fresh traffic and publishes that quota with the flag cleared. publish drops equal states and
 * everything after close.
 */
#include "blocs/traffic/traffic_cubit.h"

#include <QPointer>

#include "core/log/log_service.h"
#include "data/repositories/subscription_repository.h"

namespace kestova {

TrafficCubit::TrafficCubit(std::shared_ptr<SubscriptionRepository> repository, QObject* parent)
    : QObject(parent), m_repository(std::move(repository)) {}

void TrafficCubit::publish(TrafficState next) {
    if (m_closed || next == m_state) return;
    m_state = next;
    emit stateChanged();
}

QCoro::Task<> TrafficCubit::load() {
    QPointer<TrafficCubit> self(this);
    const std::optional<StoredSubscription> subscription = co_await m_repository->getCurrent();
    if (!self) co_return;
    publish(m_state.copyWith({.quota = TrafficQuota::fromSubscription(subscription)}));
}

QCoro::Task<> TrafficCubit::refresh(bool force) {
    // An unforced call while one runs returns at once; force starts another fetch even then.
    if (m_state.isRefreshing && !force) co_return;
    QPointer<TrafficCubit> self(this);
    publish(m_state.copyWith({.isRefreshing = true}));
    try {
        const TrafficQuota quota = co_await m_repository->refreshTraffic();
        if (self) publish(TrafficState{quota, false});
    } catch (...) {
        // A store failure must not leave the block spinning.
        logger().error(QStringLiteral("Traffic refresh failed"),
                       errorText(std::current_exception()));
        if (self) publish(m_state.copyWith({.isRefreshing = false}));
    }
}

}  // namespace kestova
