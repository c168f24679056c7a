// The share-link parser and the core profile it renders: a link that parses yields a valid
// JSON document holding only the members the core's configuration is built from.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz_support.h"
#include "links/format_error.h"
#include "links/share_link.h"
#include "links/xray_profile.h"

namespace {

using kestova::fuzz::fail;
using Json = nlohmann::ordered_json;

// Every key must be in allowed. Allowed members that are absent are not required, so an empty
// object passes.
void checkMembers(const Json& object, const std::set<std::string>& allowed, const char* where) {
    FUZZ_CHECK(object.is_object(), std::string(where) + " is not an object");
    for (const auto& [key, value] : object.items()) {
        if (!allowed.contains(key)) fail(std::string(where) + " has an unknown member " + key);
    }
}

void checkProxyOutbound(const Json& proxy) {
    checkMembers(proxy, {"tag", "protocol", "settings", "streamSettings", "mux"}, "proxy");
    // A missing tag reads as the empty string and fails here.
    FUZZ_CHECK(proxy.value("tag", "") == "proxy", "the first outbound is not the proxy");
    static const std::set<std::string> protocols{"vless", "vmess", "trojan", "shadowsocks",
                                                 "socks"};
    FUZZ_CHECK(protocols.contains(proxy.value("protocol", "")), "unknown proxy protocol");
    // streamSettings is optional; when present, its keys are limited to the transport and security
    // settings listed.
    if (proxy.contains("streamSettings")) {
        checkMembers(
            proxy["streamSettings"],
            {"network", "security", "rawSettings", "kcpSettings", "wsSettings", "grpcSettings",
             "httpupgradeSettings", "xhttpSettings", "tlsSettings", "realitySettings"},
            "streamSettings");
    }
}

void checkProfile(const QString& text, bool statsApi) {
    Json doc;
    try {
        doc = Json::parse(text.toStdString());
    } catch (const std::exception& error) {
        // The profile comes from the program, not the fuzz input, so a parse error is a failure.
        fail(std::string("profile is not valid JSON: ") + error.what());
    }
    // With statsApi the allowed top-level set also takes stats, api and policy; without it those
    // three must be absent.
    checkMembers(doc,
                 statsApi ? std::set<std::string>{"log", "inbounds", "outbounds", "dns", "routing",
                                                  "stats", "api", "policy"}
                          : std::set<std::string>{"log", "inbounds", "outbounds", "dns", "routing"},
                 "profile");
    // Indexing the non-const document adds a null member when outbounds is missing, which then
    // fails the array check below.
    const Json& outbounds = doc["outbounds"];
    // Exactly three outbounds, in a fixed order: proxy, direct, blackhole.
    FUZZ_CHECK(outbounds.is_array() && outbounds.size() == 3, "profile needs three outbounds");
    checkProxyOutbound(outbounds[0]);
    FUZZ_CHECK(outbounds[1].value("tag", "") == "direct", "second outbound is not direct");
    FUZZ_CHECK(outbounds[2].value("tag", "") == "blackhole", "third outbound is not blackhole");
    const Json& inbounds = doc["inbounds"];
    // At least one inbound is required; their contents are not checked.
    FUZZ_CHECK(inbounds.is_array() && !inbounds.empty(), "profile needs an inbound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = kestova::fuzz::text(data, size);
    try {
        // Only FormatError is caught, so any other exception from parsing or rendering reaches the
        // fuzzer as a crash.
        const auto link = kestova::ShareLink::parse(text);
        // Each accepted link is rendered twice, with and without the stats API, and each rendering
        // is checked against its own allowed member set.
        checkProfile(kestova::XrayProfile(link, true).encode(), true);
        checkProfile(kestova::XrayProfile(link, false).encode(), false);
    } catch (const kestova::FormatError&) {
        // Refused links are fine; only what the parser accepts must render well.
    }
    // Runs for refused links too.
    kestova::fuzz::checkLogLines();
    return 0;
}
