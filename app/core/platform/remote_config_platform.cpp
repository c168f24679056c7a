/*
 * Builds remote-config options from the build settings and keeps the process-wide platform slot,
 * which falls back to an unconfigured platform while nothing is set. That platform's initialize
 * and fetch throw RemoteConfigNotConfigured, activate reports no change and reads give empty text.
 */
#include "core/platform/remote_config_platform.h"

#include "core/build_settings.h"

namespace kestova {

RemoteConfigOptions RemoteConfigOptions::fromBuild() {
    RemoteConfigOptions options;
    options.endpoint = settings::remoteConfigUrl();
    return options;
}

// A fetch that throws skips activate and passes its exception to the caller.
QCoro::Task<bool> RemoteConfigPlatform::fetchAndActivate() {
    co_await fetch();
    co_return co_await activate();
}

// The co_return makes the body a coroutine, so the exception travels with the returned task and
// comes out when it is awaited.
QCoro::Task<> UnconfiguredRemoteConfigPlatform::initialize(RemoteConfigOptions) {
    throw RemoteConfigNotConfigured();
    co_return;
}

QCoro::Task<> UnconfiguredRemoteConfigPlatform::setConfigSettings(RemoteConfigSettings) {
    co_return;
}

QCoro::Task<> UnconfiguredRemoteConfigPlatform::fetch() {
    throw RemoteConfigNotConfigured();
    co_return;
}

QCoro::Task<bool> UnconfiguredRemoteConfigPlatform::activate() {
    co_return false;
}

QString UnconfiguredRemoteConfigPlatform::getString(const QString&) const {
    return {};
}

namespace {
std::shared_ptr<RemoteConfigPlatform>& installed() {
    static std::shared_ptr<RemoteConfigPlatform> platform;
    return platform;
}
}  // namespace

std::shared_ptr<RemoteConfigPlatform> remoteConfigPlatform() {
    auto& platform = installed();
    if (platform) return platform;
    // Made once and shared by every caller while nothing is installed.
    static const auto unconfigured = std::make_shared<UnconfiguredRemoteConfigPlatform>();
    return unconfigured;
}

void setRemoteConfigPlatform(std::shared_ptr<RemoteConfigPlatform> platform) {
    installed() = std::move(platform);
}

bool hasRemoteConfigPlatform() {
    return installed() != nullptr;
}

}  // namespace kestova
