#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace kestova {

// Project options that register the client with the remote-configuration platform.
struct RemoteConfigOptions {
    QString apiKey;
    QString appId;
    QString senderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    QString endpoint;

    // The options this build was configured with.
    static RemoteConfigOptions fromBuild();
};

// How fetches behave: how long one may take, and how old fetched values may grow before a
// fetch goes to the server again (0: every fetch does).
struct RemoteConfigSettings {
    std::chrono::milliseconds fetchTimeout{60000};
    std::chrono::milliseconds minimumFetchInterval{0};
};

class RemoteConfigNotConfigured : public std::runtime_error {
public:
    RemoteConfigNotConfigured() : std::runtime_error("remote configuration is not configured") {}
};

// The hosted remote-configuration service's platform side. Values are texts by key; fetched
// values take effect only when activated, and readers always see the active ones.
class RemoteConfigPlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Registers the application with the platform; throws when that is impossible.
    virtual QCoro::Task<> initialize(RemoteConfigOptions options) = 0;
    virtual QCoro::Task<> setConfigSettings(RemoteConfigSettings settings) = 0;
    // Fetches the served values without activating them; throws when that fails.
    virtual QCoro::Task<> fetch() = 0;
    // Makes the fetched values the active ones; true when that changed the active values.
    virtual QCoro::Task<bool> activate() = 0;
    // fetch() then activate(); throws when the fetch fails.
    virtual QCoro::Task<bool> fetchAndActivate();
    // The active value of a parameter; "" when it has none.
    virtual QString getString(const QString& key) const = 0;

signals:
    // The server has values that differ from the active ones (activate() takes them).
    void configUpdated();
    // One look for updated values failed; the watch goes on.
    void configUpdateFailed(const QString& error);
};

// Used while the build names no remote-configuration endpoint: every start and fetch fails.
class UnconfiguredRemoteConfigPlatform : public RemoteConfigPlatform {
    Q_OBJECT
public:
    QCoro::Task<> initialize(RemoteConfigOptions options) override;
    QCoro::Task<> setConfigSettings(RemoteConfigSettings settings) override;
    QCoro::Task<> fetch() override;
    QCoro::Task<bool> activate() override;
    QString getString(const QString& key) const override;
};

// The process-wide platform: the one set last, else an unconfigured one.
std::shared_ptr<RemoteConfigPlatform> remoteConfigPlatform();
// nullptr goes back to the unconfigured platform.
void setRemoteConfigPlatform(std::shared_ptr<RemoteConfigPlatform> platform);
// True when a platform was set (the start sequence keeps one that a test set up).
bool hasRemoteConfigPlatform();

}  // namespace kestova
