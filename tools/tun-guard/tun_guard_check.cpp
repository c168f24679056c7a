/*
 * Decides whether a candidate tun.json is one the client's patch would write. check parses the
 * candidate within size, depth and duplicate-key limits, and readInputs reads the patch's inputs
 * back out of it. tunpatch::apply then runs on the template with those inputs, and the candidate
 * is accepted only when firstDifference finds nothing between that output and the candidate. A
 * Refusal or parse failure thrown on the way becomes the verdict's reason.
 */
#include "tun_guard_check.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>
#include <vector>

#include "tunnel_desktop/tun_patch_core.h"

namespace kestova::guard {

namespace {
using Json = nlohmann::ordered_json;

bool isIpv4(const std::string& text) {
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        if (++groups == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        ++i;
    }
}

// Empty parts are kept: "a::b" split on ':' gives "a", "", "b"; only an empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// At most one "::" is allowed and each side is split alone, so "fe80::1" gives "fe80" and "1", and
// "::" gives none. A dotted last group counts as two. Without "::" eight groups are needed; with
// it at most seven.
bool isIpv6(const std::string& text) {
    const std::size_t gap = text.find("::");
    if (gap != std::string::npos && text.find("::", gap + 1) != std::string::npos) return false;
    std::vector<std::string> groups;
    if (gap == std::string::npos) {
        groups = split(text, ':');
    } else {
        groups = split(text.substr(0, gap), ':');
        for (std::string& group : split(text.substr(gap + 2), ':')) groups.push_back(group);
    }
    int count = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::string& group = groups[i];
        if (i + 1 == groups.size() && group.find('.') != std::string::npos) {
            if (!isIpv4(group)) return false;
            count += 2;
            continue;
        }
        if (group.empty() || group.size() > 4) return false;
        for (char c : group) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        ++count;
    }
    return gap == std::string::npos ? count == 8 : count <= 7;
}

// Only letters, digits, '-', '.' and '_', up to 253 characters, not starting with '.' or '-';
// labels are not checked one by one, so "a..b" passes.
bool isHostName(const std::string& host) {
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-')
        return false;
    for (char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
        if (!plain) return false;
    }
    return true;
}

// An address of the server bypass without its prefix length, when it is one the patch writes.
std::optional<std::string> bypassAddress(const Json& cidr) {
    if (!cidr.is_string()) return std::nullopt;
    const std::string text = cidr.get<std::string>();
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string address = text.substr(0, slash);
    const std::string length = text.substr(slash + 1);
    if (length == "32" && isIpv4(address)) return address;
    if (length == "128" && isIpv6(address)) return address;
    return std::nullopt;
}

// These probes return null or false for a non-object parent, a missing key or a wrongly typed
// value, so readInputs can look into any candidate shape without throwing.
const Json* objectAt(const Json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}
const Json* listAt(const Json& parent, const char* key) {
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    return it != parent.end() && it->is_array() ? &*it : nullptr;
}
bool textIs(const Json& value, const char* key, const char* text) {
    if (!value.is_object()) return false;
    const auto it = value.find(key);
    return it != value.end() && it->is_string() && it->get<std::string>() == text;
}

// An object with exactly these members, in this order.
bool hasExactly(const Json& value, std::initializer_list<const char*> keys) {
    // Key order counts: {"rule_set", "outbound"} fails the list {"outbound", "rule_set"}.
    if (!value.is_object() || value.size() != keys.size()) return false;
    auto it = value.begin();
    for (const char* key : keys) {
        if (it.key() != key) return false;
        ++it;
    }
    return true;
}

struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The patch's inputs as the candidate shows them. Nothing found here is trusted: the patch
// runs on them and its result must equal the candidate.
tunpatch::Inputs readInputs(const Json& candidate, const ClientContext& context) {
    tunpatch::Inputs inputs;
    inputs.writableDir = context.writableDir;
    inputs.tunInterfaceName = context.tunInterfaceName;
    inputs.logOutput = context.logOutput;
    inputs.ipv6 = {.available = true, .failure = std::nullopt};

    inputs.ipv6Enabled = false;
    if (const Json* inbounds = listAt(candidate, "inbounds")) {
        for (const Json& inbound : *inbounds) {
            if (!textIs(inbound, "type", "tun")) continue;
            if (const Json* addresses = listAt(inbound, "address")) {
                for (const Json& address : *addresses) {
                    // IPv6 counts as enabled when any tun inbound lists the patch's
                    // ipv6AddressEntry.
                    if (address == tunpatch::ipv6AddressEntry) inputs.ipv6Enabled = true;
                }
            }
        }
    }

    if (const Json* outbounds = listAt(candidate, "outbounds")) {
        for (std::size_t i = 0; i < outbounds->size(); ++i) {
            const Json& outbound = (*outbounds)[i];
            // Only the first outbound tagged "proxy" is read; without server_port, socksPort is
            // left as Inputs has it.
            if (!textIs(outbound, "tag", "proxy")) continue;
            const auto port = outbound.find("server_port");
            if (port == outbound.end()) break;
            if (!port->is_number_integer() || port->get<long long>() < 1 ||
                port->get<long long>() > 65535) {
                throw Refusal("outbounds[" + std::to_string(i) + "].server_port is not a port");
            }
            inputs.socksPort = port->get<int>();
            break;
        }
    }

    const Json* route = objectAt(candidate, "route");
    const Json* routeRules = route ? listAt(*route, "rules") : nullptr;
    if (routeRules) {
        for (std::size_t i = 0; i < routeRules->size(); ++i) {
            const Json& rule = (*routeRules)[i];
            // The first direct rule with exactly outbound then rule_set supplies the bypass rule
            // sets; any later one is left to the comparison.
            if (!hasExactly(rule, {"outbound", "rule_set"}) ||
                !textIs(rule, "outbound", "direct") || !rule["rule_set"].is_array()) {
                continue;
            }
            for (const Json& tag : rule["rule_set"]) {
                // Tags become file names under srss/, so each must be plain; ruleSetBundled, when
                // set, picks which go into bundledRuleSets.
                if (!tag.is_string() || !isPlainTag(tag.get<std::string>())) {
                    throw Refusal("route.rules[" + std::to_string(i) +
                                  "].rule_set names a rule set outside srss/");
                }
                inputs.bypassRuleSets.push_back(tag.get<std::string>());
                if (context.ruleSetBundled && context.ruleSetBundled(tag.get<std::string>())) {
                    inputs.bundledRuleSets.insert(tag.get<std::string>());
                }
            }
            break;
        }
    }

    std::optional<std::string> domain;
    if (const Json* dns = objectAt(candidate, "dns")) {
        const Json* rules = listAt(*dns, "rules");
        if (rules && !rules->empty()) {
            // Only dns.rules[0] of exactly {server: "local_local", domain: [one string]} names the
            // server host.
            const Json& rule = rules->front();
            if (hasExactly(rule, {"server", "domain"}) && textIs(rule, "server", "local_local") &&
                rule["domain"].is_array() && rule["domain"].size() == 1 &&
                rule["domain"][0].is_string()) {
                domain = rule["domain"][0].get<std::string>();
                if (!isHostName(*domain)) throw Refusal("dns.rules[0].domain is not a host name");
            }
        }
    }
    std::vector<std::string> addresses;
    if (routeRules && !routeRules->empty()) {
        const Json& rule = routeRules->front();
        // Every entry of this ip_cidr must pass bypassAddress, or the whole document is refused.
        if (hasExactly(rule, {"outbound", "ip_cidr"}) && textIs(rule, "outbound", "direct") &&
            rule["ip_cidr"].is_array()) {
            for (const Json& cidr : rule["ip_cidr"]) {
                const std::optional<std::string> address = bypassAddress(cidr);
                if (!address) {
                    throw Refusal("route.rules[0].ip_cidr holds more than one server address");
                }
                addresses.push_back(*address);
            }
        }
    }
    if (domain) {
        inputs.server.host = domain;
        inputs.server.resolved = addresses;
    } else if (addresses.size() == 1) {
        inputs.server.host = addresses.front();
    }
    return inputs;
}

std::string child(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// Names the first mismatch by path, such as "route.rules[0].outbound". Numbers of different kinds
// pass the type test and are compared by value at the leaf.
std::optional<std::string> difference(const Json& expected, const Json& candidate,
                                      const std::string& path) {
    const std::string name = path.empty() ? "the document" : path;
    if (expected.type() != candidate.type() && !(expected.is_number() && candidate.is_number())) {
        return name + " has a type the client does not write";
    }
    if (expected.is_object()) {
        for (auto it = candidate.begin(); it != candidate.end(); ++it) {
            const auto wanted = expected.find(it.key());
            if (wanted == expected.end()) return "unexpected member " + child(path, it.key());
            if (auto found = difference(*wanted, it.value(), child(path, it.key()))) return found;
        }
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            if (!candidate.contains(it.key())) return "missing member " + child(path, it.key());
        }
        // Names and values already match here, so inequality can only come from member order,
        // which ordered_json equality follows.
        if (expected != candidate) return name + " has its members in another order";
        return std::nullopt;
    }
    if (expected.is_array()) {
        // Shared positions are compared first, so expected 3 elements against 4 gives "unexpected
        // element path[3]".
        const std::size_t common = std::min(expected.size(), candidate.size());
        for (std::size_t i = 0; i < common; ++i) {
            const std::string element = path + "[" + std::to_string(i) + "]";
            if (auto found = difference(expected[i], candidate[i], element)) return found;
        }
        if (candidate.size() > expected.size())
            return "unexpected element " + path + "[" + std::to_string(common) + "]";
        if (candidate.size() < expected.size())
            return "missing element " + path + "[" + std::to_string(common) + "]";
        return std::nullopt;
    }
    if (expected != candidate) return name + " has a value the client does not write";
    return std::nullopt;
}
}  // namespace

bool isPlainTag(const std::string& tag) {
    // '/' and '\\' are excluded and a leading '.' is refused, so a tag cannot name "." or ".." or
    // leave srss/.
    if (tag.empty() || tag.size() > 128 || tag.front() == '.') return false;
    for (char c : tag) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!plain) return false;
    }
    return true;
}

Json parseBounded(const std::string& text) {
    if (text.size() > maxDocumentBytes) {
        throw std::runtime_error("the document is larger than " + std::to_string(maxDocumentBytes) +
                                 " bytes");
    }
    // The nesting is checked before parsing, so that a deep document costs no recursion.
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // A backslash skips the next character, so an escaped quote does not end the string
            // and bracket counting stays off inside strings.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxDocumentDepth) {
                throw std::runtime_error("the document is nested deeper than " +
                                         std::to_string(maxDocumentDepth) + " levels");
            }
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    // One set of keys per open object, pushed and popped with it, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} fails.
    std::vector<std::set<std::string>> seen;
    const Json::parser_callback_t callback = [&seen](int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
                seen.emplace_back();
                break;
            case Json::parse_event_t::object_end:
                if (!seen.empty()) seen.pop_back();
                break;
            case Json::parse_event_t::key:
                // This runtime_error is not a parse_error, so it passes the catch below unchanged.
                if (!seen.empty() && !seen.back().insert(parsed.get<std::string>()).second) {
                    throw std::runtime_error("duplicate member \"" + parsed.get<std::string>() +
                                             "\"");
                }
                break;
            default:
                break;
        }
        return true;
    };
    try {
        return Json::parse(text, callback);
    } catch (const Json::parse_error& error) {
        throw std::runtime_error(std::string("not JSON: ") + error.what());
    }
}

std::optional<std::string> firstDifference(const Json& expected, const Json& candidate) {
    return difference(expected, candidate, "");
}

Verdict check(const Json& templateDocument, const std::string& candidateText,
              const ClientContext& context) {
    Verdict verdict;
    try {
        const Json candidate = parseBounded(candidateText);
        if (!candidate.is_object()) throw Refusal("the document is not a JSON object");
        tunpatch::Result patched =
            tunpatch::apply(templateDocument, readInputs(candidate, context));
        // No document means the patch failed; its last log line, if any, gives the reason.
        if (!patched.document) {
            verdict.reason = "the template cannot be patched: " +
                             (patched.log.empty() ? std::string() : patched.log.back());
            return verdict;
        }
        if (std::optional<std::string> found = firstDifference(*patched.document, candidate)) {
            verdict.reason = *found;
            return verdict;
        }
        // The patch's output, not the candidate text, is what gets accepted.
        verdict.accepted = std::move(patched.document);
    } catch (const std::exception& error) {
        verdict.reason = error.what();
    }
    return verdict;
}

}  // namespace kestova::guard
