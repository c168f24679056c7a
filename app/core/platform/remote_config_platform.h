#pragma once

#include <QCoroTask>
#include <QString>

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

class RemoteConfigNotConfigured : public std::runtime_error {
public:
    RemoteConfigNotConfigured() : std::runtime_error("remote configuration is not configured") {}
};

// The hosted remote-configuration service's platform side.
class RemoteConfigPlatform {
public:
    virtual ~RemoteConfigPlatform() = default;
    // Registers the application with the platform; throws when that is impossible.
    virtual QCoro::Task<> initialize(RemoteConfigOptions options) = 0;
};

// Used while the build names no remote-configuration endpoint: every start fails.
class UnconfiguredRemoteConfigPlatform : public RemoteConfigPlatform {
public:
    QCoro::Task<> initialize(RemoteConfigOptions options) override;
};

RemoteConfigPlatform& remoteConfigPlatform();
void setRemoteConfigPlatform(std::shared_ptr<RemoteConfigPlatform> platform);

}  // namespace kestova
