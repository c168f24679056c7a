#pragma once

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

#include "data/models/traffic_quota.h"

namespace kestova {

class SubscriptionRepository;

struct TrafficState {
    TrafficQuota quota;
    bool isRefreshing = false;

    // The fields to change; those left out keep their value.
    struct Changes {
        std::optional<TrafficQuota> quota{};
        std::optional<bool> isRefreshing{};
    };
    TrafficState copyWith(const Changes& changes) const {
        return {changes.quota.value_or(quota), changes.isRefreshing.value_or(isRefreshing)};
    }
    bool operator==(const TrafficState&) const = default;
};

// The subscription's traffic quota for the home screen.
class TrafficCubit : public QObject {
    Q_OBJECT
public:
    explicit TrafficCubit(std::shared_ptr<SubscriptionRepository> repository,
                          QObject* parent = nullptr);

    const TrafficState& state() const { return m_state; }
    // Shows the quota of the stored subscription.
    QCoro::Task<> load();
    // Fetches the subscription again; ignored while one runs unless forced.
    QCoro::Task<> refresh(bool force = false);
    void close() { m_closed = true; }

signals:
    void stateChanged();

private:
    void publish(TrafficState next);

    std::shared_ptr<SubscriptionRepository> m_repository;
    TrafficState m_state;
    bool m_closed = false;
};

// Reminders about an expiring subscription; the desktop shows none.
class SubscriptionExpiryNotifier {
public:
    explicit SubscriptionExpiryNotifier(std::shared_ptr<SubscriptionRepository> repository)
        : m_repository(std::move(repository)) {}
    // Called after every successful import; completes at once without effect here.
    QCoro::Task<> subscriptionImported() { co_return; }

private:
    std::shared_ptr<SubscriptionRepository> m_repository;
};

}  // namespace kestova
