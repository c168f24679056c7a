#include "core/platform/remote_config_platform.h"

#include "core/build_settings.h"

namespace kestova {

RemoteConfigOptions RemoteConfigOptions::fromBuild() {
    RemoteConfigOptions options;
    options.endpoint = settings::remoteConfigUrl();
    return options;
}

QCoro::Task<> UnconfiguredRemoteConfigPlatform::initialize(RemoteConfigOptions) {
    throw RemoteConfigNotConfigured();
    co_return;
}

namespace {
std::shared_ptr<RemoteConfigPlatform>& current() {
    static std::shared_ptr<RemoteConfigPlatform> platform =
        std::make_shared<UnconfiguredRemoteConfigPlatform>();
    return platform;
}
}  // namespace

RemoteConfigPlatform& remoteConfigPlatform() { return *current(); }

void setRemoteConfigPlatform(std::shared_ptr<RemoteConfigPlatform> platform) {
    current() = platform ? std::move(platform) : std::make_shared<UnconfiguredRemoteConfigPlatform>();
}

}  // namespace kestova
