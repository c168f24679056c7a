#pragma once

#include <QString>

namespace kestova::settings {

// Addresses supplied by the build; each can be overridden by the environment variable named
// in brackets, for tests and for running against local servers.
QString vendorUrl();   // KESTOVA_VENDOR_URL
QString websiteUrl();  // KESTOVA_WEBSITE_URL
// The maker's support channels; without a build setting, pages of the maker's site.
QString contributeUrl();    // KESTOVA_CONTRIBUTE_URL
QString supportChatUrl();   // KESTOVA_SUPPORT_CHAT_URL
QString communityUrl();     // KESTOVA_COMMUNITY_URL
QString flagsUrl();         // KESTOVA_FLAGS_URL
QString connectivityUrl();  // KESTOVA_CONNECTIVITY_URL
QString remoteConfigUrl();  // KESTOVA_REMOTE_CONFIG_URL
QString coreVersionText();  // the xray core version the build ships with

// The value of an environment variable when set and not empty, else the fallback.
QString fromEnvironment(const char* name, const QString& fallback);

}  // namespace kestova::settings
