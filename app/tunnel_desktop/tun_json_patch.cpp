#include "tunnel_desktop/tun_json_patch.h"

#include <QRegularExpression>

#include <stdexcept>

#include "core/log/log_service.h"

namespace kestova {

namespace {
using Json = nlohmann::ordered_json;

const QString tunIpv6Address = QStringLiteral("fdfe:dcba:9876::1/126");

#ifdef Q_OS_WIN
const QString systemName = QStringLiteral("Windows");
#else
const QString systemName = QStringLiteral("the system");
#endif

std::string utf8(const QString& text) {
    return text.toStdString();
}

QString listText(const QStringList& items) {
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A member that must be absent (or null) or of the expected kind; any other type fails the
// whole patch.
Json* member(Json& parent, const char* key, bool wantObject, const char* path) {
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return nullptr;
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
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    if (it == parent.end()) return nullptr;
    if (wantObject ? !it->is_object() : !it->is_array()) return nullptr;
    return &*it;
}

bool hasText(const Json& value, const char* key, const char* text) {
    if (!value.is_object()) return false;
    const auto it = value.find(key);
    return it != value.end() && it->is_string() && it->get<std::string>() == text;
}
}  // namespace

bool TunJsonPatch::isAddressLiteral(const QString& host) {
    // Anchored to the whole text: "$" alone would also match before a final line break.
    static const QRegularExpression ipv4(
        QRegularExpression::anchoredPattern(QStringLiteral("(\\d{1,3}\\.){3}\\d{1,3}")));
    return ipv4.match(host).hasMatch() || host.contains(QLatin1Char(':'));
}

TunJsonPatch::Result TunJsonPatch::apply(Json document, const Inputs& inputs) {
    Result result;
    QStringList& log = result.log;
    try {
        if (!document.is_object()) throw std::runtime_error("tun.json is not a JSON object");

        _applyRuleSetBypass(document, inputs.bypassRuleSets, inputs.bundledRuleSets, log);

        bool ipv6 = inputs.ipv6Enabled;
        if (ipv6) {
            if (inputs.ipv6.failure) {
                log << QStringLiteral("[TUN] IPv6 availability check failed: ") +
                           *inputs.ipv6.failure;
            }
            if (!inputs.ipv6.available || inputs.ipv6.failure) {
                log << QStringLiteral("[TUN] IPv6 is disabled in %1 — TUN stays IPv4-only")
                           .arg(systemName);
                ipv6 = false;
            }
        }
        _applyIpv6Policy(document, ipv6);
        if (inputs.tunInterfaceName) {
            if (Json* inbounds = lenientMember(document, "inbounds", false)) {
                for (Json& inbound : *inbounds) {
                    if (hasText(inbound, "type", "tun")) {
                        inbound["interface_name"] = utf8(*inputs.tunInterfaceName);
                    }
                }
            }
        }

        if (inputs.logOutput) {
            if (Json* logging = lenientMember(document, "log", true)) {
                (*logging)["output"] = utf8(*inputs.logOutput);
            }
        }
        if (Json* experimental = lenientMember(document, "experimental", true)) {
            if (Json* cache = lenientMember(*experimental, "cache_file", true)) {
                (*cache)["path"] = utf8(inputs.writableDir + QStringLiteral("/cache.db"));
            }
        }
        if (Json* outbounds = lenientMember(document, "outbounds", false)) {
            for (Json& outbound : *outbounds) {
                if (hasText(outbound, "tag", "proxy")) outbound["server_port"] = inputs.socksPort;
            }
        }

        const ServerAddresses& server = inputs.server;
        if (server.linkFailure) {
            log << QStringLiteral("[TUN] Failed to parse share link for bypass: ") +
                       *server.linkFailure;
        }
        if (!server.host) {
            log << QStringLiteral(
                "[TUN] WARNING: share link has no host; server-IP bypass NOT added");
            result.document = std::move(document);
            return result;
        }
        const QString& host = *server.host;

        QStringList addresses;
        std::optional<QString> dnsDomain;
        if (isAddressLiteral(host)) {
            addresses << host;
        } else {
            dnsDomain = host;
            if (server.lookupFailure) {
                log << QStringLiteral("[TUN] lookup of \"%1\" for bypass failed: %2")
                           .arg(host, *server.lookupFailure);
            } else {
                addresses = server.resolved;
            }
            if (!addresses.isEmpty()) {
                log << QStringLiteral("[TUN] resolved \"%1\" -> %2 for bypass")
                           .arg(host, listText(addresses));
            }
        }

        if (Json* dns = objectMember(document, "dns", "dns")) {
            Json* rules = listMember(*dns, "rules", "dns.rules");
            if (dnsDomain && rules) {
                Json rule = Json::object();
                rule["server"] = "local_local";
                rule["domain"] = Json::array({utf8(*dnsDomain)});
                rules->insert(rules->begin(), std::move(rule));
            }
        }

        if (Json* route = objectMember(document, "route", "route")) {
            if (Json* rules = listMember(*route, "rules", "route.rules")) {
                if (!addresses.isEmpty()) {
                    Json cidrs = Json::array();
                    for (const QString& address : addresses) {
                        cidrs.push_back(utf8(address + (address.contains(QLatin1Char(':'))
                                                            ? QStringLiteral("/128")
                                                            : QStringLiteral("/32"))));
                    }
                    Json rule = Json::object();
                    rule["outbound"] = "direct";
                    rule["ip_cidr"] = std::move(cidrs);
                    rules->insert(rules->begin(), std::move(rule));
                    log << QStringLiteral(
                               "[TUN] Server bypass active: %1 → %2 (NEFilter-safe, "
                               "proc_pidpath-independent)")
                               .arg(host, listText(addresses));
                } else {
                    log << QStringLiteral(
                               "[TUN] WARNING: vless host \"%1\" is a domain, not an IP literal; "
                               "server-IP bypass NOT added. Connect may hang or loop on machines "
                               "with NEFilter system extensions or adhoc-signed core binaries")
                               .arg(host);
                }
            }
        }
        result.document = std::move(document);
    } catch (...) {
        log << QStringLiteral("[TUN] Error updating tun.json: ") +
                   errorText(std::current_exception());
        result.document.reset();
    }
    return result;
}

void TunJsonPatch::_applyRuleSetBypass(Json& document, const QStringList& tags,
                                       const QSet<QString>& bundled, QStringList& log) {
    if (tags.isEmpty()) return;
    Json* route = objectMember(document, "route", "route");
    if (!route) return;
    Json* rules = listMember(*route, "rules", "route.rules");
    Json* ruleSet = listMember(*route, "rule_set", "route.rule_set");
    if (!rules || !ruleSet) return;

    QSet<QString> known;
    for (const Json& entry : *ruleSet) {
        if (!entry.is_object()) continue;
        const auto tag = entry.find("tag");
        if (tag != entry.end() && tag->is_string()) known.insert(QString::fromStdString(*tag));
    }

    QStringList applied;
    for (const QString& tag : tags) {
        if (known.contains(tag)) {
            applied << tag;
            continue;
        }
        if (bundled.contains(tag)) {
            Json entry = Json::object();
            entry["tag"] = utf8(tag);
            entry["type"] = "local";
            entry["format"] = "binary";
            entry["path"] = utf8(QStringLiteral("./srss/%1.srs").arg(tag));
            ruleSet->push_back(std::move(entry));
            known.insert(tag);
            applied << tag;
        } else {
            log << QStringLiteral("[TUN] rule-set %1.srs not bundled — category skipped").arg(tag);
        }
    }
    if (applied.isEmpty()) return;

    // Ahead of the first reject rule, so that a bypassed category is never blocked.
    auto position = rules->end();
    for (auto it = rules->begin(); it != rules->end(); ++it) {
        if (hasText(*it, "action", "reject")) {
            position = it;
            break;
        }
    }
    Json rule = Json::object();
    rule["outbound"] = "direct";
    Json appliedList = Json::array();
    for (const QString& tag : applied) appliedList.push_back(utf8(tag));
    rule["rule_set"] = appliedList;
    rules->insert(position, std::move(rule));

    Json geosite = Json::array();
    for (const QString& tag : applied) {
        if (tag.startsWith(QLatin1String("geosite-"))) geosite.push_back(utf8(tag));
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
    log << QStringLiteral("[TUN] Direct bypass rule-sets: ") + listText(applied);
}

void TunJsonPatch::_applyIpv6Policy(Json& document, bool ipv6) {
    if (Json* inbounds = lenientMember(document, "inbounds", false)) {
        for (Json& inbound : *inbounds) {
            if (!hasText(inbound, "type", "tun")) continue;
            Json* current = listMember(inbound, "address", "inbounds[].address");
            Json addresses = current ? *current : Json::array();
            const std::string entry = utf8(tunIpv6Address);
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
    if (Json* dns = lenientMember(document, "dns", true)) {
        if (ipv6) {
            dns->erase("strategy");
        } else {
            (*dns)["strategy"] = "ipv4_only";
        }
    }
}

}  // namespace kestova
