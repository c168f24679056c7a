/*
 * Resolves the app's service addresses and the core version text from values compiled into the
 * build, letting a non-empty environment variable take precedence over each address.
 * Support-channel addresses that the build leaves empty fall back to pages under the website
 * address, which is resolved first, so its own environment override carries into them.
 */
#include "core/build_settings.h"

#include "kestova/build_config.h"

namespace kestova::settings {

// A variable that is set but empty counts as unset, so the built value is returned.
QString fromEnvironment(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

QString vendorUrl() {
    return fromEnvironment("KESTOVA_VENDOR_URL", QString::fromUtf8(build::vendorUrl));
}
QString websiteUrl() {
    return fromEnvironment("KESTOVA_WEBSITE_URL", QString::fromUtf8(build::websiteUrl));
}
namespace {
QString onWebsite(const char* variable, const char* built, const char* page) {
    // With no built value and the website resolved to W, contributeUrl() yields W + "/contribute";
    // the caller's variable still wins over either.
    const QString fallback = *built ? QString::fromUtf8(built) : websiteUrl() + QLatin1String(page);
    return fromEnvironment(variable, fallback);
}
}  // namespace

QString contributeUrl() {
    return onWebsite("KESTOVA_CONTRIBUTE_URL", build::contributeUrl, "/contribute");
}
QString supportChatUrl() {
    return onWebsite("KESTOVA_SUPPORT_CHAT_URL", build::supportChatUrl, "/support");
}
QString communityUrl() {
    return onWebsite("KESTOVA_COMMUNITY_URL", build::communityUrl, "/community");
}
QString flagsUrl() {
    return fromEnvironment("KESTOVA_FLAGS_URL", QString::fromUtf8(build::flagsUrl));
}
QString connectivityUrl() {
    return fromEnvironment("KESTOVA_CONNECTIVITY_URL", QString::fromUtf8(build::connectivityUrl));
}
QString remoteConfigUrl() {
    return fromEnvironment("KESTOVA_REMOTE_CONFIG_URL", QString::fromUtf8(build::remoteConfigUrl));
}
// Has no environment override: always the built text.
QString coreVersionText() {
    return QString::fromUtf8(build::coreVersion);
}

}  // namespace kestova::settings
