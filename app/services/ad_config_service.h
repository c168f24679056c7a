#pragma once

#include <QCoroTask>
#include <QFuture>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

#include "data/models/ad_config.h"

namespace kestova {

class RemoteConfigFetcher;

// Until the first load ends.
struct AdConfigLoading {
    bool operator==(const AdConfigLoading&) const = default;
};
// The configuration says to show the key button.
struct AdConfigLoaded {
    AdConfig config;
    bool operator==(const AdConfigLoaded&) const = default;
};
// The configuration says not to show it.
struct AdConfigHidden {
    bool operator==(const AdConfigHidden&) const = default;
};
// No usable configuration: not set, unreadable, failed or too slow.
struct AdConfigDefault {
    bool operator==(const AdConfigDefault&) const = default;
};
using AdConfigUiState =
    std::variant<AdConfigLoading, AdConfigLoaded, AdConfigHidden, AdConfigDefault>;

struct AdConfigTimings {
    // Waiting for the platform's start and the fetch together.
    std::chrono::milliseconds limit{std::chrono::seconds(5)};
};

// The promotional key button's configuration, loaded once at start.
class AdConfigService : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY stateChanged)
public:
    enum class Status { Loading, Loaded, Hidden, Default };
    Q_ENUM(Status)

    using Timings = AdConfigTimings;

    explicit AdConfigService(std::shared_ptr<RemoteConfigFetcher> fetcher, Timings timings = {},
                             QObject* parent = nullptr);

    // Loads the configuration once per process, after `after` (the platform's start); later
    // calls do nothing.
    QCoro::Task<> start(QFuture<void> after);
    // A fresh configuration, or absent when there is none, it is unreadable, or loading fails
    // or takes longer than the limit. Never fails.
    QCoro::Task<std::optional<AdConfig>> fetchFresh(
        std::optional<QFuture<void>> after = std::nullopt);

    const AdConfigUiState& state() const { return m_state; }
    Status status() const;
    // What the key button shows and where it leads, in the wanted language; "" while loading
    // or hidden.
    Q_INVOKABLE QString title(bool russian) const;
    Q_INVOKABLE QString link(bool russian) const;

signals:
    void stateChanged();

private:
    static QCoro::Task<std::optional<AdConfig>> load(std::shared_ptr<RemoteConfigFetcher> fetcher,
                                                     std::optional<QFuture<void>> after);
    void setState(AdConfigUiState next);

    std::shared_ptr<RemoteConfigFetcher> m_fetcher;
    Timings m_timings;
    AdConfigUiState m_state = AdConfigLoading{};
    bool m_started = false;
};

}  // namespace kestova
