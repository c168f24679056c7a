/*
 * Fetches and activates remote configuration through a shared platform object. Fetch settings are
 * applied once, and concurrent callers await a single shared fetch.
 */
#include "services/remote_config_fetcher.h"

#include "core/async/async.h"
#include "core/log/log_service.h"

namespace kestova {

RemoteConfigFetcher::RemoteConfigFetcher(std::shared_ptr<RemoteConfigPlatform> platform,
                                         Timings timings)
    : m_state(std::make_shared<State>()) {
    m_state->platform = std::move(platform);
    m_state->timings = timings;
}

QCoro::Task<bool> RemoteConfigFetcher::fetch() {
    // A finished future is replaced, so each call after a fetch completes starts a new one, while
    // calls made during a fetch share its result.
    if (!m_inFlight || m_inFlight->isFinished()) m_inFlight = async::share<bool>(_fetch(m_state));
    QFuture<bool> pending = *m_inFlight;
    co_return co_await pending;
}

QCoro::Task<bool> RemoteConfigFetcher::_fetch(std::shared_ptr<State> state) {
    try {
        if (!state->settingsApplied) {
            RemoteConfigSettings settings;
            settings.fetchTimeout = state->timings.fetchTimeout;
            settings.minimumFetchInterval = state->timings.minimumFetchInterval;
            co_await state->platform->setConfigSettings(settings);
            // The flag is set only after the platform accepted the settings, so a failed attempt
            // applies them again on the next fetch.
            state->settingsApplied = true;
        }
        co_await state->platform->fetchAndActivate();
        co_return true;
    } catch (...) {
        logger().warning(QStringLiteral("Remote Config fetch failed"),
                         errorText(std::current_exception()));
    }
    co_return false;
}

}  // namespace kestova
