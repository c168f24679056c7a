#pragma once

#include <QCoroTask>
#include <QFuture>

#include <chrono>
#include <memory>
#include <optional>

#include "core/platform/remote_config_platform.h"

namespace kestova {

// The settings the fetcher applies once.
struct RemoteConfigFetcherTimings {
    std::chrono::milliseconds fetchTimeout{std::chrono::seconds(60)};
    std::chrono::milliseconds minimumFetchInterval{0};  // every fetch goes to the server
};

// The one way to fetch remote configuration: concurrent callers share one fetch, and the
// fetch settings are applied on the first fetch of the process.
class RemoteConfigFetcher {
public:
    using Timings = RemoteConfigFetcherTimings;

    explicit RemoteConfigFetcher(
        std::shared_ptr<RemoteConfigPlatform> platform = remoteConfigPlatform(),
        Timings timings = {});

    // True when fresh values were fetched and activated; false (with a warning) on any failure.
    QCoro::Task<bool> fetch();

    const std::shared_ptr<RemoteConfigPlatform>& platform() const { return m_state->platform; }

private:
    struct State {
        std::shared_ptr<RemoteConfigPlatform> platform;
        Timings timings;
        bool settingsApplied = false;
    };
    static QCoro::Task<bool> _fetch(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
    std::optional<QFuture<bool>> m_inFlight;
};

}  // namespace kestova
