/*
 * Builds the TUN service's configuration from its template JSON, using only standard types. apply
 * checks that the document is an object, runs the rule-set bypass and the IPv6 policy, then sets
 * the interface name, log output, cache path and proxy port, and finally puts the server bypass at
 * the front of dns.rules and route.rules. There are two lookup rules. member, objectMember and
 * listMember throw on a wrongly typed member, and apply catches that, drops the whole document and
 * logs an error line. lenientMember silently skips such a member. Log lines collect in Result.log
 * in the order the steps run.
 */
#include "tunnel_desktop/tun_patch_core.h"

#include <exception>
#include <stdexcept>

namespace kestova::tunpatch {

namespace {
using Json = nlohmann::ordered_json;

#ifdef _WIN32
// systemName appears only in the log line that says IPv6 is disabled.
const char* const systemName = "Windows";
#else
const char* const systemName = "the system";
#endif

// listText({"a", "b"}) gives "[a, b]"; an empty list gives "[]".
std::string listText(const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ", ";
        text += items[i];
    }
    return text + "]";
}

// Must be called from inside a catch block, because the bare throw rethrows the exception being
// handled; a std::exception gives its what(), anything else "unknown error".
std::string currentErrorText() {
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

// A member that must be absent (or null) or of the expected kind; any other type fails the
// whole patch.
Json* member(Json& parent, const char* key, bool wantObject, const char* path) {
    // An absent member and a JSON null both count as not there.
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
    // For example "route": "x" throws "\"route\" is not an object", which apply turns into its
    // error line.
    if (wantObject ? !it->is_object() : !it->is_array()) {
        throw std::runtime_error(std::string("\"") + path + "\" is not " +
                                 (wantObject ? "an object" : "a list"));
    }
    return &*it;
}
Json* objectMember(Json& parent, const char* key, const char* path) {
    return member(parent, key, true, path);
}
Json* listMember(Json& parent, const char* key, const char* path) {
    return member(parent, key, false, path);
}

// A member of the expected kind, or nothing (other types are skipped silently).
Json* lenientMember(Json& parent, const char* key, bool wantObject) {
    // A parent that is not an object, such as an inbound given as a string, also yields nothing.
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    if (it == parent.end()) return nullptr;
    // A null member also fails this kind check and yields nothing.
    if (wantObject ? !it->is_object() : !it->is_array()) return nullptr;
    return &*it;
}

// True only for an object whose key holds exactly that string; a number or a missing key gives
// false.
bool hasText(const Json& value, const char* key, const char* text) {
    if (!value.is_object()) return false;
    const auto it = value.find(key);
    return it != value.end() && it->is_string() && it->get<std::string>() == text;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
}  // namespace

bool isAddressLiteral(const std::string& host) {
    if (host.find(':') != std::string::npos) return true;
    int groups = 0;
    std::size_t i = 0;
    while (true) {
        std::size_t digits = 0;
        // The cap at four digits lets the next check reject a long run, as in "1234.1.1.1",
        // without scanning all of it.
        while (i < host.size() && isDigit(host[i]) && digits < 4) {
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3) return false;
        // The fourth group must end the string; any trailing text rejects it.
        if (++groups == 4) return i == host.size();
        if (i >= host.size() || host[i] != '.') return false;
        ++i;
    }
}

Result apply(Json document, const Inputs& inputs) {
    Result result;
    std::vector<std::string>& log = result.log;
    try {
        // A non-object document, for example an array, fails at once: the catch logs the error and
        // returns no document.
        if (!document.is_object()) throw std::runtime_error("tun.json is not a JSON object");

        // The rule-set bypass runs first. The server bypass is inserted later at index 0, so it
        // ends up ahead of the rule-set bypass in route.rules.
        applyRuleSetBypass(document, inputs.bypassRuleSets, inputs.bundledRuleSets, log);

        bool ipv6 = inputs.ipv6Enabled;
        if (ipv6) {
            if (inputs.ipv6.failure) {
                log.push_back("[TUN] IPv6 availability check failed: " + *inputs.ipv6.failure);
            }
            // A failure to check turns IPv6 off even if available is still true.
            if (!inputs.ipv6.available || inputs.ipv6.failure) {
                log.push_back(std::string("[TUN] IPv6 is disabled in ") + systemName +
                              " — TUN stays IPv4-only");
                ipv6 = false;
            }
        }
        // Runs for both choices, so that turning IPv6 off removes an IPv6 entry left by an earlier
        // patch and sets the DNS strategy.
        applyIpv6Policy(document, ipv6);
        // Every inbound of type "tun" gets the same name.
        if (inputs.tunInterfaceName) {
            if (Json* inbounds = lenientMember(document, "inbounds", false)) {
                for (Json& inbound : *inbounds) {
                    if (hasText(inbound, "type", "tun")) {
                        inbound["interface_name"] = *inputs.tunInterfaceName;
                    }
                }
            }
        }

        if (inputs.logOutput) {
            if (Json* logging = lenientMember(document, "log", true)) {
                (*logging)["output"] = *inputs.logOutput;
            }
        }
        // The path is set only when experimental.cache_file already exists as an object; none is
        // created. For example a writableDir of "/home/u/data" gives "/home/u/data/cache.db".
        if (Json* experimental = lenientMember(document, "experimental", true)) {
            if (Json* cache = lenientMember(*experimental, "cache_file", true)) {
                (*cache)["path"] = inputs.writableDir + "/cache.db";
            }
        }
        // Every outbound tagged "proxy" gets the SOCKS port, 10808 by default.
        if (Json* outbounds = lenientMember(document, "outbounds", false)) {
            for (Json& outbound : *outbounds) {
                if (hasText(outbound, "tag", "proxy")) outbound["server_port"] = inputs.socksPort;
            }
        }

        const ServerAddresses& server = inputs.server;
        if (server.linkFailure) {
            log.push_back("[TUN] Failed to parse share link for bypass: " + *server.linkFailure);
        }
        // A missing host is not a failure: the document is returned with every earlier change and
        // only the server bypass left out.
        if (!server.host) {
            log.push_back("[TUN] WARNING: share link has no host; server-IP bypass NOT added");
            result.document = std::move(document);
            return result;
        }
        const std::string& host = *server.host;

        std::vector<std::string> addresses;
        std::optional<std::string> dnsDomain;
        // A literal is used directly. A name is kept as dnsDomain for the DNS rule, and its
        // addresses come from the lookup the caller already made.
        if (isAddressLiteral(host)) {
            addresses.push_back(host);
        } else {
            dnsDomain = host;
            // A lookup failure wins: addresses stays empty even if resolved has entries.
            if (server.lookupFailure) {
                log.push_back("[TUN] lookup of \"" + host +
                              "\" for bypass failed: " + *server.lookupFailure);
            } else {
                addresses = server.resolved;
            }
            if (!addresses.empty()) {
                log.push_back("[TUN] resolved \"" + host + "\" -> " + listText(addresses) +
                              " for bypass");
            }
        }

        // A wrongly typed dns or dns.rules fails the whole patch, even for a literal host. The DNS
        // rule is added for a name even when it resolved to nothing.
        if (Json* dns = objectMember(document, "dns", "dns")) {
            Json* rules = listMember(*dns, "rules", "dns.rules");
            if (dnsDomain && rules) {
                Json rule = Json::object();
                rule["server"] = "local_local";
                rule["domain"] = Json::array({*dnsDomain});
                // Inserted at the front, so that it comes before every rule from the template.
                rules->insert(rules->begin(), std::move(rule));
            }
        }

        if (Json* route = objectMember(document, "route", "route")) {
            if (Json* rules = listMember(*route, "rules", "route.rules")) {
                if (!addresses.empty()) {
                    Json cidrs = Json::array();
                    for (const std::string& address : addresses) {
                        cidrs.push_back(address +
                                        (address.find(':') != std::string::npos ? "/128" : "/32"));
                    }
                    Json rule = Json::object();
                    rule["outbound"] = "direct";
                    rule["ip_cidr"] = std::move(cidrs);
                    rules->insert(rules->begin(), std::move(rule));
                    log.push_back("[TUN] Server bypass active: " + host + " → " +
                                  listText(addresses) +
                                  " (NEFilter-safe, proc_pidpath-independent)");
                } else {
                    // Reached with route.rules present but no addresses, that is for a name whose
                    // lookup failed or found nothing.
                    log.push_back(
                        "[TUN] WARNING: vless host \"" + host +
                        "\" is a domain, not an IP literal; server-IP bypass NOT added. Connect "
                        "may hang or loop on machines with NEFilter system extensions or "
                        "adhoc-signed core binaries");
                }
            }
        }
        result.document = std::move(document);
    } catch (...) {
        // Lines logged before the failure stay, and the reset document tells the caller to leave
        // the file as it is.
        log.push_back("[TUN] Error updating tun.json: " + currentErrorText());
        result.document.reset();
    }
    return result;
}

void applyRuleSetBypass(Json& document, const std::vector<std::string>& tags,
                        const std::set<std::string>& bundled, std::vector<std::string>& log) {
    // With no tags nothing is touched, not even the type checks on route.
    if (tags.empty()) return;
    Json* route = objectMember(document, "route", "route");
    if (!route) return;
    Json* rules = listMember(*route, "rules", "route.rules");
    Json* ruleSet = listMember(*route, "rule_set", "route.rule_set");
    // Both lists are needed. If either is missing the step is skipped; if either has the wrong
    // type, the patch has already thrown.
    if (!rules || !ruleSet) return;

    std::set<std::string> known;
    // Tags the template already declares; non-object entries and non-string tags are ignored.
    for (const Json& entry : *ruleSet) {
        if (!entry.is_object()) continue;
        const auto tag = entry.find("tag");
        if (tag != entry.end() && tag->is_string()) known.insert(tag->get<std::string>());
    }

    std::vector<std::string> applied;
    // applied keeps the input order. A tag given twice is added to applied twice, because the
    // second pass finds it in known.
    for (const std::string& tag : tags) {
        if (known.count(tag)) {
            applied.push_back(tag);
            continue;
        }
        // A tag the template declares applies even without a bundled file; only an undeclared tag
        // needs "srss/<tag>.srs".
        if (bundled.count(tag)) {
            Json entry = Json::object();
            entry["tag"] = tag;
            entry["type"] = "local";
            entry["format"] = "binary";
            entry["path"] = "./srss/" + tag + ".srs";
            ruleSet->push_back(std::move(entry));
            known.insert(tag);
            applied.push_back(tag);
        } else {
            log.push_back("[TUN] rule-set " + tag + ".srs not bundled — category skipped");
        }
    }
    if (applied.empty()) return;

    // Ahead of the first reject rule, so that a bypassed category is never blocked.
    auto position = rules->end();
    for (auto it = rules->begin(); it != rules->end(); ++it) {
        // The rule goes before the first reject rule, or at the end if there is none.
        if (hasText(*it, "action", "reject")) {
            position = it;
            break;
        }
    }
    Json rule = Json::object();
    rule["outbound"] = "direct";
    rule["rule_set"] = applied;
    rules->insert(position, std::move(rule));

    Json geosite = Json::array();
    for (const std::string& tag : applied) {
        // Only tags starting with "geosite-", such as "geosite-cn", get a DNS rule. It is appended
        // to dns.rules, and a wrongly typed dns is skipped rather than failing the patch.
        if (tag.rfind("geosite-", 0) == 0) geosite.push_back(tag);
    }
    if (!geosite.empty()) {
        if (Json* dns = lenientMember(document, "dns", true)) {
            if (Json* dnsRules = lenientMember(*dns, "rules", false)) {
                Json dnsRule = Json::object();
                dnsRule["rule_set"] = std::move(geosite);
                dnsRule["server"] = "direct_dns";
                dnsRules->push_back(std::move(dnsRule));
            }
        }
    }
    // Logged only when at least one category was applied, because of the early return above.
    log.push_back("[TUN] Direct bypass rule-sets: " + listText(applied));
}

void applyIpv6Policy(Json& document, bool ipv6) {
    if (Json* inbounds = lenientMember(document, "inbounds", false)) {
        for (Json& inbound : *inbounds) {
            if (!hasText(inbound, "type", "tun")) continue;
            // A non-list address fails the patch. An absent one starts from an empty list, so
            // every tun inbound has an address list afterwards.
            Json* current = listMember(inbound, "address", "inbounds[].address");
            Json addresses = current ? *current : Json::array();
            const std::string entry = ipv6AddressEntry;
            // Removes the first matching entry and, when IPv6 is on, appends it again. Patching
            // twice therefore keeps one entry, now at the end of the list.
            for (auto it = addresses.begin(); it != addresses.end(); ++it) {
                if (it->is_string() && it->get<std::string>() == entry) {
                    addresses.erase(it);
                    break;
                }
            }
            if (ipv6) addresses.push_back(entry);
            inbound["address"] = std::move(addresses);
        }
    }
    // IPv6 on removes any strategy, the template's included; IPv6 off forces "ipv4_only".
    if (Json* dns = lenientMember(document, "dns", true)) {
        if (ipv6) {
            dns->erase("strategy");
        } else {
            (*dns)["strategy"] = "ipv4_only";
        }
    }
}

}  // namespace kestova::tunpatch
