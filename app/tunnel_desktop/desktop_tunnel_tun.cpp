// The TUN service half of DesktopTunnel: "tun.json" from the template, and the service's start,
// stop and state.
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

#include <stdexcept>

#include "core/async/async.h"
#include "links/share_link.h"
#include "core/log/log_service.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {

namespace {
using Json = nlohmann::ordered_json;

// Appended to or removed from each tun inbound's address list by _applyIpv6Policy, and matched
// there by exact string.
const QString tunIpv6Address = QStringLiteral("fdfe:dcba:9876::1/126");
// How many of the last singbox.log lines _tailSingboxLog logs and returns.
constexpr int tailLines = 15;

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
    // Unlike member, a parent that is not an object also gives null instead of failing.
    if (!parent.is_object()) return nullptr;
    const auto it = parent.find(key);
    if (it == parent.end()) return nullptr;
    if (wantObject ? !it->is_object() : !it->is_array()) return nullptr;
    return &*it;
}

bool hasText(const Json& value, const char* key, const char* text) {
    if (!value.is_object()) return false;
    const auto it = value.find(key);
    // True only for a string member equal to text; numbers or other types never match.
    return it != value.end() && it->is_string() && it->get<std::string>() == text;
}

QString readWholeFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, file.errorString()).toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

void writeWholeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A failed open, write or flush each throws with the path and Qt's error text.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0 ||
        !file.flush()) {
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
    }
}

#ifdef Q_OS_WIN
const QString systemName = QStringLiteral("Windows");
#else
// Used only in the IPv6 log line.
const QString systemName = QStringLiteral("the system");
#endif
}  // namespace

// ---- service

QCoro::Task<> DesktopTunnel::runWinTunnel(QString socksAddress, std::optional<QString> vlessUrl,
                                          QStringList bypassRuleSets, bool ipv6Enabled) {
    if (socksAddress.isEmpty()) {
        co_await _stopSingBoxService();
        co_return;
    }
    // This code reads a state of -1 as a service that is not registered, here and in the wait and
    // stop helpers.
    if (co_await _winServiceState() == -1) {
        log(QStringLiteral("[VPN] service %1 is not registered")
                .arg(serviceControl()->serviceName()));
        throw DesktopTunnelException(DesktopTunnelFailure::serviceNotInstalled);
    }
    // Without a share link, tun.json is not patched and the service starts with whatever file is
    // on disk.
    if (vlessUrl) co_await _patchTunJson(*vlessUrl, bypassRuleSets, ipv6Enabled);
    if (!co_await _startSingBoxService()) {
        throw DesktopTunnelException(DesktopTunnelFailure::serviceStartFailed, _tailSingboxLog());
    }
    // A service that dies on a bad configuration often reaches RUNNING first.
    co_await async::sleep(m_options.timings.serviceSettle);
    const std::optional<int> state = co_await _winServiceState();
    // An unreadable state (no value) is not counted as a failure; only a known state other than 4
    // is.
    if (state && *state != 4) {
        throw DesktopTunnelException(DesktopTunnelFailure::serviceExited, _tailSingboxLog());
    }
}

QCoro::Task<std::optional<int>> DesktopTunnel::_winServiceState() {
    co_return co_await serviceControl()->queryState();
}

// Polls until the target state or -1 is read, or the deadline passes. A timeout returns silently,
// so callers read the state themselves. With a 10000 ms limit and a 250 ms poll, that is about 40
// reads.
QCoro::Task<> DesktopTunnel::_winWaitServiceState(int target, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::optional<int> state = co_await _winServiceState();
        if (state == target || state == -1) co_return;
        co_await async::sleep(m_options.timings.servicePoll);
    }
}

QCoro::Task<bool> DesktopTunnel::_startSingBoxService() {
    // Stops the service first, so that every start begins from a stopped service.
    co_await _stopSingBoxService();
    const auto control = serviceControl();
    const std::optional<ToolResult> started = co_await control->requestStart();
    // No result means the start tool could not be run at all.
    if (!started) co_return false;
    const bool accepted = control->startAccepted(started->exitCode);
    // A rejected start is only logged here; the state wait below decides the answer.
    if (!accepted) {
        log(QStringLiteral("[VPN] %1 %2 exit=%3: %4 %5")
                .arg(control->startToolText(), control->serviceName())
                .arg(started->exitCode)
                .arg(QString::fromUtf8(started->standardOutput).trimmed(),
                     QString::fromUtf8(started->standardError).trimmed()));
    }
    co_await _winWaitServiceState(4, m_options.timings.serviceStartWait);
    const std::optional<int> state = co_await _winServiceState();
    if (state == 4) co_return true;
    // A known state other than 4 fails. With no readable state, the answer follows the tool's
    // exit: rejected fails, accepted is trusted below.
    if (state || !accepted) {
        log(QStringLiteral("[VPN] service did not reach RUNNING (state=%1)")
                .arg(state ? QString::number(*state) : QStringLiteral("null")));
        // Called for the lines it logs; the returned text is not needed here.
        _tailSingboxLog();
        co_return false;
    }
    log(QStringLiteral("[VPN] service state unreadable; trusting %1 exit=%2")
            .arg(control->startToolText())
            .arg(started->exitCode));
    co_return true;
}

QCoro::Task<> DesktopTunnel::_stopSingBoxService() {
    const std::optional<int> state = co_await _winServiceState();
    // 1 is the stopped state, and -1 means there is no service, so there is nothing to stop. An
    // unreadable state still sends a stop.
    if (state == 1 || state == -1) co_return;
    co_await serviceControl()->requestStop();
    co_await _winWaitServiceState(1, m_options.timings.serviceStopWait);
}

QString DesktopTunnel::_tailSingboxLog() {
    const QString path = m_options.writableDir() + QStringLiteral("/singbox.log");
    QFile file(path);
    // A missing or unreadable log gives an empty text, so the exception that carries it has no
    // details.
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return QString();
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return QString();
    QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    // A final line break ends the last line rather than starting an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString& line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    }
    if (lines.size() > tailLines) lines = lines.mid(lines.size() - tailLines);
    for (const QString& line : lines) log(QStringLiteral("[sing-box] ") + line);
    return lines.join(QLatin1Char('\n'));
}

// ---- tun.json

QCoro::Task<> DesktopTunnel::_patchTunJson(QString vlessUrl, QStringList tags, bool ipv6) {
    // Every failure below is logged and swallowed, so connect goes on with whatever tun.json is on
    // disk at that point.
    try {
        const std::optional<QString> resources = m_options.resourcesDir();
        // Without a resources directory there is neither a template nor rule-set files, so nothing
        // is patched.
        if (!resources) co_return;
        const QString writable = m_options.writableDir();
        const QString templatePath = *resources + QStringLiteral("/tun.template.json");
        const QString tunPath = writable + QStringLiteral("/tun.json");

        // Starting from a fresh copy of the template each time keeps the inserted rules from
        // piling up across reconnects.
        if (QFileInfo::exists(templatePath)) {
            // QFile::copy does not overwrite an existing file, so the old tun.json is removed
            // first.
            if (QFile::exists(tunPath) && !QFile::remove(tunPath)) {
                throw std::runtime_error(utf8(QStringLiteral("cannot replace %1").arg(tunPath)));
            }
            QFile source(templatePath);
            if (!source.copy(tunPath)) {
                throw std::runtime_error(utf8(
                    QStringLiteral("cannot copy %1: %2").arg(templatePath, source.errorString())));
            }
            // The copy keeps the template's (possibly read-only) mode; we rewrite it below.
            QFile::setPermissions(tunPath, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            log(QStringLiteral(
                "[TUN] tun.template.json missing — patching tun.json in place; idempotency is "
                "not guaranteed across reconnects"));
        }
        if (!QFileInfo::exists(tunPath)) {
            log(QStringLiteral("[TUN] tun.json not found"));
            co_return;
        }

        // Malformed JSON throws here and is caught by the outer handler; tun.json then stays the
        // unpatched copy.
        Json document = Json::parse(utf8(readWholeFile(tunPath)));
        if (!document.is_object()) throw std::runtime_error("tun.json is not a JSON object");

        // Runs before the server bypass, whose rules are inserted at the front and so end up ahead
        // of the rule-set rule.
        _applyRuleSetBypass(document, tags, *resources);

        // Falls back to IPv4 when the machine has no non-loopback IPv6 address.
        if (ipv6 && !_windowsHasIpv6()) {
            log(QStringLiteral("[TUN] IPv6 is disabled in %1 — TUN stays IPv4-only")
                    .arg(systemName));
            ipv6 = false;
        }
        _applyIpv6Policy(document, ipv6);

        // The cache path is moved into the writable directory; a template without these sections
        // is left as it is.
        if (Json* experimental = lenientMember(document, "experimental", true)) {
            if (Json* cache = lenientMember(*experimental, "cache_file", true)) {
                (*cache)["path"] = utf8(writable + QStringLiteral("/cache.db"));
            }
        }
        if (Json* outbounds = lenientMember(document, "outbounds", false)) {
            for (Json& outbound : *outbounds) {
                // Every outbound tagged "proxy" gets the core's SOCKS port.
                if (hasText(outbound, "tag", "proxy")) outbound["server_port"] = m_socksPort;
            }
        }

        std::optional<QString> host;
        // A link that cannot be parsed is only logged; the host stays empty and the file is
        // written without a server bypass.
        try {
            QString parsed = ShareLink::parse(vlessUrl)->serverHost();
            if (!parsed.isEmpty()) host = parsed;
        } catch (...) {
            log(QStringLiteral("[TUN] Failed to parse share link for bypass: ") +
                errorText(std::current_exception()));
        }
        // Shared by both exits, so that either one writes the same two-space indented form.
        const auto write = [&] {
            writeWholeFile(tunPath, QByteArray::fromStdString(document.dump(2)));
        };
        if (!host) {
            log(QStringLiteral(
                "[TUN] WARNING: share link has no host; server-IP bypass NOT added"));
            write();
            co_return;
        }
        // A bracketed IPv6 literal is the same address without its brackets.
        if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']'))) {
            // For example, "[2001:db8::1]" becomes "2001:db8::1".
            host = host->mid(1, host->size() - 2);
        }

        static const QRegularExpression ipv4(QStringLiteral("^(\\d{1,3}\\.){3}\\d{1,3}$"));
        QStringList addresses;
        std::optional<QString> dnsDomain;
        // A host with a ':' is taken as an IPv6 literal, and a dotted-quad shape as IPv4; any
        // other host is a name and is resolved.
        if (ipv4.match(*host).hasMatch() || host->contains(QLatin1Char(':'))) {
            addresses << *host;
        } else {
            // The name is kept for the DNS rule even when the lookup finds no address.
            dnsDomain = *host;
            for (const QHostAddress& address : co_await lookupForBypass(*host)) {
                addresses << address.toString();
            }
            if (!addresses.isEmpty()) {
                log(QStringLiteral("[TUN] resolved \"%1\" -> %2 for bypass")
                        .arg(*host, listText(addresses)));
            }
        }

        if (Json* dns = objectMember(document, "dns", "dns")) {
            Json* rules = listMember(*dns, "rules", "dns.rules");
            // Added only for a host name, and at the front, so that the server's own name is
            // answered by "local_local" before any other DNS rule applies.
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
                    // At the front of the route rules, so that traffic to the server goes direct
                    // before any other rule can match it.
                    rules->insert(rules->begin(), std::move(rule));
                    log(QStringLiteral("[TUN] Server bypass active: %1 → %2 (NEFilter-safe, "
                                       "proc_pidpath-independent)")
                            .arg(*host, listText(addresses)));
                } else {
                    // Reached when the name could not be resolved or resolved to nothing.
                    log(QStringLiteral(
                            "[TUN] WARNING: vless host \"%1\" is a domain, not an IP literal; "
                            "server-IP bypass NOT added. Connect may hang or loop on machines "
                            "with NEFilter system extensions or adhoc-signed core binaries")
                            .arg(*host));
                }
            }
        }
        // Reached only when nothing above threw; a throw leaves tun.json as copied, without these
        // changes.
        write();
    } catch (...) {
        log(QStringLiteral("[TUN] Error updating tun.json: ") +
            errorText(std::current_exception()));
    }
}

// Never throws: a timeout or a failed lookup is logged and answered with an empty list. The same
// limit bounds the lookup function and the outer timeout, which gives no value when it runs out.
QCoro::Task<QList<QHostAddress>> DesktopTunnel::lookupForBypass(const QString& host) {
    const auto limit = m_options.timings.hostLookup;
    try {
        const std::optional<QList<QHostAddress>> found =
            co_await async::withTimeout(m_options.hostLookup(host, limit), limit);
        if (!found) {
            throw std::runtime_error(
                QStringLiteral("timed out after %1 ms").arg(limit.count()).toStdString());
        }
        co_return *found;
    } catch (...) {
        log(QStringLiteral("[TUN] lookup of \"%1\" for bypass failed: %2")
                .arg(host, errorText(std::current_exception())));
    }
    co_return QList<QHostAddress>{};
}

QCoro::Task<QList<QHostAddress>> DesktopTunnel::systemHostLookup(QString host,
                                                                 std::chrono::milliseconds limit) {
    // The callback writes into this frame's locals. On a timeout the lookup is aborted before the
    // throw, so that its answer is not delivered later.
    async::Latch latch;
    QHostInfo info;
    const int id = QHostInfo::lookupHost(host, &latch, [&](const QHostInfo& answer) {
        info = answer;
        latch.fire();
    });
    if (!co_await latch.wait(limit)) {
        QHostInfo::abortHostLookup(id);
        throw std::runtime_error(
            QStringLiteral("timed out after %1 ms").arg(limit.count()).toStdString());
    }
    if (info.error() != QHostInfo::NoError) throw std::runtime_error(utf8(info.errorString()));
    co_return info.addresses();
}

// A tag already declared in the template's rule_set is reused. Any other tag is added from
// resources/srss/<tag>.srs when that file exists; a tag with no file is logged and skipped.
void DesktopTunnel::_applyRuleSetBypass(Json& document, const QStringList& tags,
                                        const QString& resources) {
    // With no tags, no route, or a route lacking either list, the document is left unchanged.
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
        const QString relative = QStringLiteral("srss/%1.srs").arg(tag);
        if (QFileInfo::exists(resources + QLatin1Char('/') + relative)) {
            Json entry = Json::object();
            entry["tag"] = utf8(tag);
            entry["type"] = "local";
            entry["format"] = "binary";
            entry["path"] = utf8(QStringLiteral("./") + relative);
            ruleSet->push_back(std::move(entry));
            known.insert(tag);
            applied << tag;
        } else {
            log(QStringLiteral("[TUN] rule-set %1.srs not bundled — category skipped").arg(tag));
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
    // One rule covers all applied tags, e.g. ["geosite-x", "geoip-y"] gives {"outbound": "direct",
    // "rule_set": ["geosite-x", "geoip-y"]}.
    Json rule = Json::object();
    rule["outbound"] = "direct";
    Json appliedList = Json::array();
    for (const QString& tag : applied) appliedList.push_back(utf8(tag));
    rule["rule_set"] = appliedList;
    rules->insert(position, std::move(rule));

    // Only "geosite-" tags get a DNS rule sending their names to "direct_dns"; it is appended
    // after the existing DNS rules.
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
    log(QStringLiteral("[TUN] Direct bypass rule-sets: ") + listText(applied));
}

bool DesktopTunnel::_windowsHasIpv6() {
    try {
        const QList<QHostAddress> addresses = m_options.interfaceAddresses();
        for (const QHostAddress& address : addresses) {
            // Any non-loopback IPv6 address counts, including a link-local one.
            if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLoopback()) {
                return true;
            }
        }
        return false;
    } catch (...) {
        log(QStringLiteral("[TUN] IPv6 availability check failed: ") +
            errorText(std::current_exception()));
        // A failing address source is treated as no IPv6.
        return false;
    }
}

// The IPv6 entry is removed and then re-added only when enabled, so repeated patches never
// duplicate it: ["a", v6] gives ["a"] when IPv6 is off, and ["a", v6] again, with the entry last,
// when it is on. A tun inbound without an address list gets a new one.
void DesktopTunnel::_applyIpv6Policy(Json& document, bool ipv6) {
    if (Json* inbounds = lenientMember(document, "inbounds", false)) {
        for (Json& inbound : *inbounds) {
            if (!hasText(inbound, "type", "tun")) continue;
            // Strict: a present address member that is not a list throws and fails the whole
            // patch.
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
        // With IPv6 on, any "strategy" the template set is removed; with it off, "ipv4_only" is
        // set.
        if (ipv6) {
            dns->erase("strategy");
        } else {
            (*dns)["strategy"] = "ipv4_only";
        }
    }
}

}  // namespace kestova
