#pragma once

// The tun.json patch on standard types only (no Qt), so that the privileged guard that checks a
// user's "tun.json" runs the very code the client wrote it with. The client calls it through
// TunJsonPatch.

#include <nlohmann/json.hpp>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestova::tunpatch {

// The TUN inbound's IPv6 address entry, present exactly when IPv6 is on.
inline constexpr const char* ipv6AddressEntry = "fdfe:dcba:9876::1/126";

struct Ipv6Availability {
    bool available = true;
    std::optional<std::string> failure;
};

struct ServerAddresses {
    std::optional<std::string> host;
    std::optional<std::string> linkFailure;
    std::vector<std::string> resolved;
    std::optional<std::string> lookupFailure;
};

// All texts are UTF-8.
struct Inputs {
    int socksPort = 10808;
    std::string writableDir;
    std::vector<std::string> bypassRuleSets;
    std::set<std::string> bundledRuleSets;
    bool ipv6Enabled = true;
    Ipv6Availability ipv6;
    ServerAddresses server;
    std::optional<std::string> tunInterfaceName;
    std::optional<std::string> logOutput;
};

struct Result {
    std::optional<nlohmann::ordered_json> document;
    std::vector<std::string> log;
};

Result apply(nlohmann::ordered_json document, const Inputs& inputs);

// Dotted IPv4 (four groups of one to three digits) or anything with a colon.
bool isAddressLiteral(const std::string& host);

void applyRuleSetBypass(nlohmann::ordered_json& document, const std::vector<std::string>& tags,
                        const std::set<std::string>& bundled, std::vector<std::string>& log);
void applyIpv6Policy(nlohmann::ordered_json& document, bool ipv6);

}  // namespace kestova::tunpatch
