/*
 * Loads the promotional key button's settings from remote config once and holds the outcome as a
 * four-way state, whose alternative drives status, title and link. start awaits fetchFresh, which
 * races load against a time limit and turns a timeout or an exception into absence. The result
 * becomes Default, Loaded or Hidden.
 */
#include "services/ad_config_service.h"

#include <QPointer>

#include "core/async/async.h"
#include "core/l10n/texts.h"
#include "core/log/log_service.h"
#include "services/remote_config_fetcher.h"

namespace kestova {

namespace {
const QString unavailable = QStringLiteral("Ad config unavailable; using defaults");
}  // namespace

AdConfigService::AdConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher, Timings timings,
                                 QObject* parent)
    : QObject(parent), m_fetcher(std::move(fetcher)), m_timings(timings) {}

AdConfigService::Status AdConfigService::status() const {
    if (std::holds_alternative<AdConfigLoaded>(m_state)) return Status::Loaded;
    if (std::holds_alternative<AdConfigHidden>(m_state)) return Status::Hidden;
    if (std::holds_alternative<AdConfigDefault>(m_state)) return Status::Default;
    return Status::Loading;
}

QString AdConfigService::title(bool russian) const {
    if (const auto* loaded = std::get_if<AdConfigLoaded>(&m_state))
        return loaded->config.title(russian);
    // With no usable configuration the button still has the built-in text and link; only Loading
    // and Hidden give empty strings.
    if (std::holds_alternative<AdConfigDefault>(m_state)) return S::getKeyAd();
    return {};
}

QString AdConfigService::link(bool russian) const {
    if (const auto* loaded = std::get_if<AdConfigLoaded>(&m_state))
        return loaded->config.link(russian);
    if (std::holds_alternative<AdConfigDefault>(m_state)) return AdConfig::defaultLink();
    return {};
}

QCoro::Task<> AdConfigService::start(QFuture<void> after) {
    if (m_started) co_return;
    m_started = true;
    QPointer<AdConfigService> self(this);
    const std::optional<AdConfig> config = co_await fetchFresh(after);
    // The coroutine may resume after the service is gone; the QPointer catches that before state
    // is touched.
    if (!self) co_return;
    if (!config) {
        setState(AdConfigDefault{});
    } else if (config->show) {
        setState(AdConfigLoaded{*config});
    } else {
        setState(AdConfigHidden{});
    }
}

QCoro::Task<std::optional<AdConfig>> AdConfigService::fetchFresh(
    std::optional<QFuture<void>> after) {
    const auto limit = m_timings.limit;
    try {
        // The load goes on in the background past the limit; its late result is dropped.
        auto loaded = co_await async::withTimeout(load(m_fetcher, std::move(after)), limit);
        if (loaded) co_return *loaded;
        // With the default timings the detail reads "no configuration within 5000 ms".
        logger().warning(unavailable,
                         QStringLiteral("no configuration within %1 ms").arg(limit.count()));
    } catch (...) {
        logger().warning(unavailable, errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<AdConfig>> AdConfigService::load(
    std::shared_ptr<RemoteConfigFetcher> fetcher, std::optional<QFuture<void>> after) {
    // load is static and takes the fetcher by value, so it holds its own reference while it runs
    // on past the timeout.
    if (after) co_await *after;
    if (!co_await fetcher->fetch()) co_return std::nullopt;
    const QString raw = fetcher->platform()->getString(QStringLiteral("ad_config_key"));
    // An unset key reads as empty and ends as absence, which start turns into Default.
    if (raw.isEmpty()) co_return std::nullopt;
    co_return AdConfig::fromJsonText(raw);
}

void AdConfigService::setState(AdConfigUiState next) {
    // An equal state emits nothing, so the same outcome does not refresh the screens.
    if (next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

}  // namespace kestova
