/*
 * Presents the traffic cubit's quota to QML without caching anything. Every getter re-reads the
 * cubit through state(). The single changed signal comes from the cubit's stateChanged or from a
 * language switch, and it makes QML re-read all properties. Without a registered cubit, the
 * getters see a default TrafficState and only language changes notify. The two actions call get
 * rather than tryGet.
 */
#include "presentation/home/traffic_model.h"

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"

namespace kestova {

TrafficBarColor trafficBarColorOf(const TrafficQuota& quota) {
    // Exhaustion is tested first, so an exhausted quota is red even if it also counts as running
    // low.
    if (quota.isExhausted()) return TrafficBarColor::red;
    if (quota.isRunningLow()) return TrafficBarColor::yellow;
    return TrafficBarColor::green;
}

TrafficModel::TrafficModel(QObject* parent) : QObject(parent) {
    if (auto cubit = ServiceRegistry::instance().tryGet<TrafficCubit>()) {
        connect(cubit.get(), &TrafficCubit::stateChanged, this, &TrafficModel::changed);
    }
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &TrafficModel::changed);
}

TrafficState TrafficModel::state() const {
    auto cubit = ServiceRegistry::instance().tryGet<TrafficCubit>();
    return cubit ? cubit->state() : TrafficState{};
}

bool TrafficModel::known() const {
    return state().quota.kind() != TrafficQuotaKind::unknown;
}
bool TrafficModel::refreshing() const {
    return state().isRefreshing;
}
bool TrafficModel::exhausted() const {
    return state().quota.isExhausted();
}
double TrafficModel::usedFraction() const {
    return state().quota.usedFraction();
}

TrafficModel::BarColor TrafficModel::barColor() const {
    switch (trafficBarColorOf(state().quota)) {
        case TrafficBarColor::red:
            return Red;
        case TrafficBarColor::yellow:
            return Yellow;
        case TrafficBarColor::green:
            break;
    }
    return Green;
}

QString TrafficModel::startText() const {
    const TrafficQuota quota = state().quota;
    switch (quota.kind()) {
        case TrafficQuotaKind::limited:
            return S::trafficRemaining(quota.remainingLabel());
        case TrafficQuotaKind::unlimited:
            // An unlimited quota has nothing remaining: the start shows the amount used and the
            // end shows the infinity sign.
            return quota.usedLabel();
        case TrafficQuotaKind::unknown:
            break;
    }
    // An unknown quota gives empty texts at both ends, and known is false.
    return {};
}

QString TrafficModel::endText() const {
    const TrafficQuota quota = state().quota;
    switch (quota.kind()) {
        case TrafficQuotaKind::limited:
            return quota.limitLabel();
        case TrafficQuotaKind::unlimited:
            return QStringLiteral("\u221E");
        case TrafficQuotaKind::unknown:
            break;
    }
    return {};
}

void TrafficModel::loadAndRefresh() {
    auto cubit = ServiceRegistry::instance().get<TrafficCubit>();
    // Neither task is awaited, so loading the stored quota and fetching a fresh one run side by
    // side. Each updates the cubit's state when it finishes.
    async::runDetached(cubit->load());
    async::runDetached(cubit->refresh());
}

void TrafficModel::refresh() {
    // refreshing reflects the cubit's isRefreshing, so repeated taps start only one refresh.
    if (refreshing()) return;
    async::runDetached(ServiceRegistry::instance().get<TrafficCubit>()->refresh());
}

}  // namespace kestova
