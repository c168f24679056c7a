/*
 * Reads and writes app settings through the preferences store, each method under one fixed key,
 * with missing values turned into defaults where the return type has no optional. The IPv6 status
 * is guarded by a reset step. Before either IPv6 accessor touches its key, a step shared for the
 * whole process runs first. If the recorded version and build differ from the current ones, it
 * clears the stored status and then records the current pair.
 */
#include "data/data_sources/local_data_source.h"

#include <QFuture>

#include "core/async/async.h"
#include "core/platform/platform_info.h"
#include "core/platform/preferences_store.h"

namespace kestova {

namespace {

// Holds the process-wide reset step; as a function-local static it is built on first use.
std::optional<QFuture<void>>& ipv6ResetStep() {
    static std::optional<QFuture<void>> step;
    return step;
}

// Compares the stored marker with version "+" build, for example "2.1+40". On a mismatch it
// removes the status before writing the marker, so if the removal throws, the old marker stays and
// a later run tries again.
QCoro::Task<> runIpv6Reset() {
    auto store = preferencesStore();
    const PlatformInfo& platform = platformInfo();
    const QString version = platform.appVersion() + u'+' + platform.buildNumber();
    const std::optional<QString> done =
        co_await store->getString(LocalDataSource::ipv6ResetVersionKey);
    if (done == version) co_return;
    co_await store->remove(LocalDataSource::ipv6SupportStatusKey);
    co_await store->setString(LocalDataSource::ipv6ResetVersionKey, version);
}

}  // namespace

void LocalDataSource::resetIpv6StepForNewProcess() {
    ipv6ResetStep().reset();
}

QCoro::Task<> LocalDataSource::ensureIpv6Reset() {
    auto& step = ipv6ResetStep();
    // The first caller starts the step, and later or concurrent callers await the same future. The
    // reset therefore runs at most once until resetIpv6StepForNewProcess clears it.
    if (!step) step = async::share<void>(runIpv6Reset());
    QFuture<void> future = *step;
    co_await future;
    future.waitForFinished();  // rethrows the step's error, if it had one
}

QCoro::Task<std::optional<QString>> LocalDataSource::getSubscriptionJson() {
    co_return co_await preferencesStore()->getString(subscriptionJsonKey);
}

QCoro::Task<> LocalDataSource::setSubscriptionJson(QString json) {
    co_await preferencesStore()->setString(subscriptionJsonKey, json);
}

QCoro::Task<> LocalDataSource::removeSubscriptionJson() {
    auto store = preferencesStore();
    co_await store->remove(subscriptionJsonKey);
    co_await store->remove(selectedServerHostKey);
    co_await store->remove(onboardingCompletedKey);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getSelectedServerHost() {
    std::optional<QString> id = co_await preferencesStore()->getString(selectedServerHostKey);
    // An empty stored host reads as no choice, matching setSelectedServerHost, which removes the
    // key instead of storing "".
    if (id && id->isEmpty()) co_return std::nullopt;
    co_return id;
}

QCoro::Task<> LocalDataSource::setSelectedServerHost(std::optional<QString> id) {
    if (id && !id->isEmpty()) {
        co_await preferencesStore()->setString(selectedServerHostKey, *id);
    } else {
        co_await preferencesStore()->remove(selectedServerHostKey);
    }
}

QCoro::Task<QStringList> LocalDataSource::getRoutingCategories() {
    const std::optional<QStringList> stored =
        co_await preferencesStore()->getStringList(routingGeoCategoriesKey);
    // Only a missing list falls back to the defaults; a stored empty list stays empty.
    co_return stored ? *stored : defaultRoutingCategories();
}

QCoro::Task<> LocalDataSource::setRoutingCategories(QStringList categories) {
    co_await preferencesStore()->setStringList(routingGeoCategoriesKey, categories);
}

QCoro::Task<bool> LocalDataSource::getIpv6SupportStatus() {
    co_await ensureIpv6Reset();
    // A missing value, as right after the reset removed it, reads as off.
    co_return (co_await preferencesStore()->getBool(ipv6SupportStatusKey)).value_or(false);
}

QCoro::Task<> LocalDataSource::setIpv6SupportStatus(bool enabled) {
    co_await ensureIpv6Reset();
    co_await preferencesStore()->setBool(ipv6SupportStatusKey, enabled);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppearanceTheme() {
    co_return co_await preferencesStore()->getString(appearanceThemeKey);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppearanceTextScale() {
    co_return co_await preferencesStore()->getString(appearanceTextScaleKey);
}

QCoro::Task<bool> LocalDataSource::getAppearanceScrollIndicator() {
    co_return (co_await preferencesStore()->getBool(appearanceScrollIndicatorKey)).value_or(false);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getAppLanguage() {
    co_return co_await preferencesStore()->getString(appLanguageKey);
}

QCoro::Task<std::optional<QString>> LocalDataSource::getConnectionHistoryJson() {
    co_return co_await preferencesStore()->getString(connectionHistoryJsonKey);
}

QCoro::Task<> LocalDataSource::setConnectionHistoryJson(QString json) {
    co_await preferencesStore()->setString(connectionHistoryJsonKey, json);
}

}  // namespace kestova
