#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "core/async/async.h"
#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::readAll;
using test::runTask;
using Json = nlohmann::ordered_json;

// A template with every member the engine edits; its reject rule sits at index 2.
const char* const baseTemplate = R"({
  "dns": {"servers": [{"type": "local", "tag": "local_local"}, {"type": "udp", "tag": "direct_dns", "server": "77.88.8.8"}],
          "rules": [{"server": "remote_dns", "query_type": ["HTTPS"]}], "strategy": "prefer_ipv4"},
  "inbounds": [{"type": "tun", "tag": "tun-in", "address": ["172.19.0.1/30"]},
               {"type": "mixed", "tag": "mixed-in", "address": ["keep"]}],
  "outbounds": [{"type": "socks", "tag": "proxy", "server": "127.0.0.1", "server_port": 10808, "version": "5"},
                {"type": "direct", "tag": "direct"}],
  "route": {"rules": [{"action": "sniff"}, {"protocol": "dns", "action": "hijack-dns"},
                      {"ip_cidr": ["224.0.0.0/3"], "action": "reject"}, {"ip_is_private": true, "outbound": "direct"}],
            "rule_set": [{"tag": "geoip-known", "type": "local", "format": "binary", "path": "./srss/geoip-known.srs"}],
            "final": "proxy"},
  "experimental": {"cache_file": {"enabled": true, "path": "cache.db"}}
})";

const QString ipv4Link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");
const QString ipv6Link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@[2001:db8::7]:443?type=tcp#a");
const QString domainLink =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@vpn.example.test:443?type=tcp#a");

enum class Lookup { answers, fails, hangs };

struct PatchCase {
    const char* name;
    std::optional<std::string> templateText = baseTemplate;
    std::optional<std::string> existingTun;  // "tun.json" before the patch
    QStringList tags;
    QStringList bundledRuleSets;  // files present under srss/
    bool ipv6 = true;
    bool machineHasIpv6 = true;
    QString link = ipv4Link;
    Lookup lookup = Lookup::answers;
    std::function<void(const Json& tun, const QStringList& log)> check;
};
void PrintTo(const PatchCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchTunJson : public testing::TestWithParam<PatchCase> {};

TEST_P(PatchTunJson, DerivesTheServiceConfiguration) {
    const PatchCase& c = GetParam();
    EngineSandbox sandbox;
    auto write = [](const QString& path, const std::string& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.data(), qint64(text.size()));
    };
    const QString templatePath = sandbox.resourcesDir() + "/tun.template.json";
    QFile::remove(templatePath);
    if (c.templateText) write(templatePath, *c.templateText);
    if (c.existingTun) write(sandbox.writableDir() + "/tun.json", *c.existingTun);
    QDir().mkpath(sandbox.resourcesDir() + "/srss");
    for (const QString& tag : c.bundledRuleSets)
        write(sandbox.resourcesDir() + "/srss/" + tag + ".srs", "srs");

    auto options = sandbox.options();
    options.timings.hostLookup = 200ms;
    const bool machineHasIpv6 = c.machineHasIpv6;
    options.interfaceAddresses = [machineHasIpv6] {
        QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("::1"),
                                      QHostAddress("192.168.1.20")};
        if (machineHasIpv6) addresses << QHostAddress("fe80::1c2d:3eff:fe4f:5a6b");
        return addresses;
    };
    const Lookup lookup = c.lookup;
    options.hostLookup = [lookup](QString,
                                  std::chrono::milliseconds) -> QCoro::Task<QList<QHostAddress>> {
        if (lookup == Lookup::fails) throw std::runtime_error("Host not found");
        if (lookup == Lookup::hangs) co_await async::sleep(std::chrono::seconds(5));
        co_return QList<QHostAddress>{QHostAddress("198.51.100.4"), QHostAddress("2001:db8::4")};
    };
    auto tunnel = sandbox.makeTunnel(options);

    runTask(tunnel->_patchTunJson(c.link, c.tags, c.ipv6));

    const QByteArray written = readAll(sandbox.writableDir() + "/tun.json");
    Json tun;
    if (!written.isEmpty()) tun = Json::parse(written.toStdString(), nullptr, false);
    c.check(tun, sandbox.log());
}

QStringList tunLines(const QStringList& log) {
    return log.filter(QRegularExpression("^\\[TUN\\] "));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchTunJson,
    testing::Values(
        PatchCase{
            .name = "bypass_before_the_reject_rule_then_the_server_rule_first",
            .tags = {"geosite-tld-ru", "geoip-ru"},
            .bundledRuleSets = {"geosite-tld-ru", "geoip-ru"},
            .check =
                [](const Json& tun, const QStringList& log) {
                    const Json& rules = tun["route"]["rules"];
                    ASSERT_EQ(rules.size(), 6u);
                    EXPECT_EQ(rules[0],
                              Json::parse(R"({"outbound":"direct","ip_cidr":["203.0.113.7/32"]})"));
                    EXPECT_EQ(
                        rules[3],
                        Json::parse(
                            R"({"outbound":"direct","rule_set":["geosite-tld-ru","geoip-ru"]})"));
                    EXPECT_EQ(rules[4]["action"], "reject");
                    EXPECT_EQ(
                        tun["route"]["rule_set"][1],
                        Json::parse(
                            R"({"tag":"geosite-tld-ru","type":"local","format":"binary","path":"./srss/geosite-tld-ru.srs"})"));
                    EXPECT_EQ(tun["route"]["rule_set"][2]["path"], "./srss/geoip-ru.srs");
                    // Only geosite tags get the direct DNS rule; an IP host needs no DNS rule.
                    EXPECT_EQ(
                        tun["dns"]["rules"].back(),
                        Json::parse(R"({"rule_set":["geosite-tld-ru"],"server":"direct_dns"})"));
                    EXPECT_EQ(tun["dns"]["rules"].size(), 2u);
                    EXPECT_EQ(
                        tunLines(log),
                        QStringList({"[TUN] Direct bypass rule-sets: [geosite-tld-ru, geoip-ru]",
                                     "[TUN] Server bypass active: 203.0.113.7 → [203.0.113.7] "
                                     "(NEFilter-safe, proc_pidpath-independent)"}));
                }},
        PatchCase{.name = "known_rule_set_needs_no_file_and_missing_ones_are_skipped",
                  .tags = {"geoip-known", "geosite-absent"},
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["route"]["rule_set"].size(), 1u);
                          EXPECT_EQ(
                              tun["route"]["rules"][3],
                              Json::parse(R"({"outbound":"direct","rule_set":["geoip-known"]})"));
                          EXPECT_EQ(tun["dns"]["rules"].size(), 1u);
                          EXPECT_TRUE(log.contains(
                              "[TUN] rule-set geosite-absent.srs not bundled — category skipped"));
                          EXPECT_TRUE(log.contains("[TUN] Direct bypass rule-sets: [geoip-known]"));
                      }},
        PatchCase{.name = "no_rule_set_applied_adds_no_rule",
                  .tags = {"geosite-absent"},
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["route"]["rules"].size(), 5u);
                          EXPECT_TRUE(log.filter("Direct bypass").isEmpty());
                      }},
        PatchCase{.name = "without_a_reject_rule_the_bypass_goes_last",
                  .templateText = R"({"route": {"rules": [{"action": "sniff"}], "rule_set": []}})",
                  .tags = {"geoip-ru"},
                  .bundledRuleSets = {"geoip-ru"},
                  .check =
                      [](const Json& tun, const QStringList&) {
                          EXPECT_EQ(
                              tun["route"]["rules"].back(),
                              Json::parse(R"({"outbound":"direct","rule_set":["geoip-ru"]})"));
                      }},
        PatchCase{
            .name = "ports_cache_and_ipv6_entry",
            .check =
                [](const Json& tun, const QStringList&) {
                    EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
                    EXPECT_EQ(tun["outbounds"][0]["server"], "127.0.0.1");
                    EXPECT_FALSE(tun["outbounds"][1].contains("server_port"));
                    EXPECT_TRUE(
                        tun["experimental"]["cache_file"]["path"].get<std::string>().ends_with(
                            "/Kestova VPS/cache.db"));
                    EXPECT_EQ(tun["inbounds"][0]["address"],
                              Json::parse(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
                    EXPECT_EQ(tun["inbounds"][1]["address"], Json::parse(R"(["keep"])"));
                    EXPECT_FALSE(tun["dns"].contains("strategy"));
                }},
        PatchCase{.name = "ipv6_wanted_but_missing_on_the_machine",
                  .machineHasIpv6 = false,
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["inbounds"][0]["address"],
                                    Json::parse(R"(["172.19.0.1/30"])"));
                          EXPECT_EQ(tun["dns"]["strategy"], "ipv4_only");
                          EXPECT_EQ(log.filter("IPv6 is disabled in").size(), 1);
                          EXPECT_TRUE(log.filter("IPv6 is disabled in")[0].endsWith(
                              "— TUN stays IPv4-only"));
                      }},
        PatchCase{
            .name = "ipv6_off_removes_an_entry_the_template_has",
            .templateText =
                R"({"inbounds": [{"type": "tun", "address": ["fdfe:dcba:9876::1/126", "172.19.0.1/30"]}], "dns": {}})",
            .ipv6 = false,
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(tun["inbounds"][0]["address"], Json::parse(R"(["172.19.0.1/30"])"));
                    EXPECT_EQ(tun["dns"], Json::parse(R"({"strategy":"ipv4_only"})"));
                    EXPECT_TRUE(log.filter("IPv6 is disabled").isEmpty());
                }},
        PatchCase{.name = "ipv6_literal_host",
                  .link = ipv6Link,
                  .check =
                      [](const Json& tun, const QStringList&) {
                          EXPECT_EQ(tun["route"]["rules"][0],
                                    Json::parse(
                                        R"({"outbound":"direct","ip_cidr":["2001:db8::7/128"]})"));
                          EXPECT_EQ(tun["dns"]["rules"].size(), 1u);
                      }},
        PatchCase{
            .name = "domain_host_resolved",
            .link = domainLink,
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(
                        tun["dns"]["rules"][0],
                        Json::parse(R"({"server":"local_local","domain":["vpn.example.test"]})"));
                    EXPECT_EQ(
                        tun["route"]["rules"][0],
                        Json::parse(
                            R"({"outbound":"direct","ip_cidr":["198.51.100.4/32","2001:db8::4/128"]})"));
                    EXPECT_TRUE(
                        log.contains("[TUN] resolved \"vpn.example.test\" -> [198.51.100.4, "
                                     "2001:db8::4] for bypass"));
                }},
        PatchCase{
            .name = "domain_host_lookup_fails",
            .link = domainLink,
            .lookup = Lookup::fails,
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(tun["dns"]["rules"][0]["domain"],
                              Json::parse(R"(["vpn.example.test"])"));
                    EXPECT_EQ(tun["route"]["rules"].size(), 4u);
                    EXPECT_TRUE(log.contains(
                        "[TUN] lookup of \"vpn.example.test\" for bypass failed: Host not found"));
                    EXPECT_TRUE(
                        log.contains("[TUN] WARNING: vless host \"vpn.example.test\" is a domain, "
                                     "not an IP literal; "
                                     "server-IP bypass NOT added. Connect may hang or loop on "
                                     "machines with NEFilter "
                                     "system extensions or adhoc-signed core binaries"));
                }},
        PatchCase{.name = "domain_host_lookup_times_out",
                  .link = domainLink,
                  .lookup = Lookup::hangs,
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["dns"]["rules"].size(), 2u);
                          EXPECT_TRUE(
                              log.contains("[TUN] lookup of \"vpn.example.test\" for bypass "
                                           "failed: timed out after 200 ms"));
                      }},
        PatchCase{.name = "unparsable_link_writes_the_rest",
                  .link = "not a link",
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
                          EXPECT_EQ(tun["route"]["rules"].size(), 4u);
                          EXPECT_EQ(
                              log.filter("[TUN] Failed to parse share link for bypass: ").size(),
                              1);
                          EXPECT_TRUE(log.contains(
                              "[TUN] WARNING: share link has no host; server-IP bypass NOT added"));
                      }},
        PatchCase{.name = "template_not_json_leaves_the_copy",
                  .templateText = "{ this is not json",
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_TRUE(tun.is_discarded());
                          EXPECT_EQ(log.filter("[TUN] Error updating tun.json: ").size(), 1);
                      }},
        PatchCase{.name = "template_not_an_object",
                  .templateText = "[1, 2]",
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun, Json::parse("[1,2]"));
                          EXPECT_EQ(log.filter("[TUN] Error updating tun.json: ").size(), 1);
                      }},
        PatchCase{
            .name = "route_of_the_wrong_type_fails_the_patch",
            .templateText = R"({"route": [], "outbounds": [{"tag": "proxy", "server_port": 1}]})",
            .tags = {"geoip-ru"},
            .bundledRuleSets = {"geoip-ru"},
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(tun["outbounds"][0]["server_port"], 1);
                    EXPECT_EQ(log.filter("[TUN] Error updating tun.json: ").size(), 1);
                }},
        PatchCase{.name = "tun_address_of_the_wrong_type_fails_the_patch",
                  .templateText = R"({"inbounds": [{"type": "tun", "address": "172.19.0.1/30"}]})",
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_EQ(tun["inbounds"][0]["address"], "172.19.0.1/30");
                          EXPECT_EQ(log.filter("[TUN] Error updating tun.json: ").size(), 1);
                      }},
        PatchCase{.name = "dns_of_the_wrong_type_fails_for_a_domain_host",
                  .templateText = R"({"dns": "nope", "route": {"rules": []}})",
                  .link = domainLink,
                  .check =
                      [](const Json&, const QStringList& log) {
                          EXPECT_EQ(log.filter("[TUN] Error updating tun.json: ").size(), 1);
                      }},
        PatchCase{
            .name = "other_members_of_other_types_are_skipped",
            .templateText =
                R"({"inbounds": {}, "outbounds": "x", "experimental": {"cache_file": "x"}})",
            .ipv6 = false,
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(
                        tun,
                        Json::parse(
                            R"({"inbounds": {}, "outbounds": "x", "experimental": {"cache_file": "x"}})"));
                    EXPECT_TRUE(log.filter("Error updating").isEmpty());
                }},
        PatchCase{
            .name = "without_template_the_existing_file_is_patched",
            .templateText = std::nullopt,
            .existingTun = R"({"outbounds": [{"tag": "proxy", "server_port": 1}]})",
            .check =
                [](const Json& tun, const QStringList& log) {
                    EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
                    EXPECT_TRUE(log.contains(
                        "[TUN] tun.template.json missing — patching tun.json in place; idempotency "
                        "is not guaranteed across reconnects"));
                }},
        PatchCase{.name = "without_template_or_file_nothing_is_written",
                  .templateText = std::nullopt,
                  .check =
                      [](const Json& tun, const QStringList& log) {
                          EXPECT_TRUE(tun.is_null());
                          EXPECT_TRUE(log.contains("[TUN] tun.json not found"));
                      }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PatchTunJson, RepeatedPatchesFromTheTemplateGiveTheSameFile) {
    EngineSandbox sandbox;
    QFile file(sandbox.resourcesDir() + "/tun.template.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(baseTemplate);
    file.close();
    auto tunnel = sandbox.makeTunnel();
    const QString tun = sandbox.writableDir() + "/tun.json";

    runTask(tunnel->_patchTunJson(ipv4Link, {"geoip-known"}, true));
    const QByteArray first = readAll(tun);
    runTask(tunnel->_patchTunJson(ipv4Link, {"geoip-known"}, true));
    EXPECT_EQ(readAll(tun), first);
    // Indented by two spaces.
    EXPECT_TRUE(first.startsWith("{\n  \"dns\": {\n    \"servers\": ["))
        << first.left(40).toStdString();
}

TEST(PatchTunJson, WithoutAResourcesFolderNothingHappens) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.resourcesDir = [] { return std::optional<QString>(); };
    auto tunnel = sandbox.makeTunnel(options);
    runTask(tunnel->_patchTunJson(ipv4Link, {}, true));
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/tun.json"));
    EXPECT_TRUE(sandbox.log().isEmpty());
}

TEST(PatchTunJson, TheSystemLookupResolvesLocalhost) {
    const auto addresses = test::runTask(DesktopTunnel::systemHostLookup("localhost", 4s));
    EXPECT_TRUE(addresses.contains(QHostAddress("127.0.0.1")) ||
                addresses.contains(QHostAddress("::1")));
}

TEST(Ipv6Policy, IsIdempotent) {
    Json document = Json::parse(
        R"({"inbounds": [{"type": "tun", "address": ["172.19.0.1/30"]}], "dns": {"strategy": "ipv4_only"}})");
    for (bool ipv6 : {true, false}) {
        DesktopTunnel::_applyIpv6Policy(document, ipv6);
        const Json once = document;
        DesktopTunnel::_applyIpv6Policy(document, ipv6);
        EXPECT_EQ(document, once);
    }
    DesktopTunnel::_applyIpv6Policy(document, true);
    EXPECT_EQ(document["inbounds"][0]["address"],
              Json::parse(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
}

TEST(Ipv6Check, CountsNonLoopbackIpv6AddressesIncludingLinkLocal) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("::1")};
    options.interfaceAddresses = [&] { return addresses; };
    auto tunnel = sandbox.makeTunnel(options);
    EXPECT_FALSE(tunnel->_windowsHasIpv6());
    addresses << QHostAddress("fe80::1");
    EXPECT_TRUE(tunnel->_windowsHasIpv6());

    options.interfaceAddresses = []() -> QList<QHostAddress> {
        throw std::runtime_error("no netlink");
    };
    auto failing = sandbox.makeTunnel(options);
    EXPECT_FALSE(failing->_windowsHasIpv6());
    EXPECT_TRUE(sandbox.log().contains("[TUN] IPv6 availability check failed: no netlink"));
}

// The template the build places beside the executables has every member the engine relies on,
// and patches cleanly.
TEST(ShippedTemplate, HasTheMembersTheEngineReliesOn) {
    const QString path = test::runtimeFilesDir() + "/tun.template.json";
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    const Json t = test::readJson(path);

    bool tunWithAddresses = false;
    for (const Json& inbound : t["inbounds"]) {
        if (inbound["type"] == "tun" && inbound["address"].is_array()) tunWithAddresses = true;
    }
    EXPECT_TRUE(tunWithAddresses);
    bool proxy = false;
    bool direct = false;
    for (const Json& outbound : t["outbounds"]) {
        if (outbound["tag"] == "proxy") {
            proxy = outbound["type"] == "socks" && outbound["server"] == "127.0.0.1";
        }
        if (outbound["tag"] == "direct") direct = outbound["type"] == "direct";
    }
    EXPECT_TRUE(proxy);
    EXPECT_TRUE(direct);
    EXPECT_TRUE(t["route"]["rules"].is_array());
    EXPECT_TRUE(t["route"]["rule_set"].is_array());
    bool reject = false;
    for (const Json& rule : t["route"]["rules"])
        reject = reject || rule.value("action", "") == "reject";
    EXPECT_TRUE(reject);
    QStringList servers;
    for (const Json& server : t["dns"]["servers"]) servers << QString::fromStdString(server["tag"]);
    EXPECT_TRUE(servers.contains("local_local"));
    EXPECT_TRUE(servers.contains("direct_dns"));
    EXPECT_TRUE(t["dns"]["rules"].is_array());
    EXPECT_TRUE(t["experimental"]["cache_file"].is_object());

    EngineSandbox sandbox;  // its resources folder holds a copy of the shipped template
    ASSERT_EQ(readAll(sandbox.resourcesDir() + "/tun.template.json"), readAll(path));
    QDir().mkpath(sandbox.resourcesDir() + "/srss");
    QFile srs(sandbox.resourcesDir() + "/srss/geosite-category-ads-all.srs");
    ASSERT_TRUE(srs.open(QIODevice::WriteOnly));
    srs.close();
    auto tunnel = sandbox.makeTunnel();
    runTask(tunnel->_patchTunJson(ipv4Link, {"geosite-category-ads-all"}, true));
    EXPECT_TRUE(sandbox.log().filter("Error updating").isEmpty())
        << sandbox.log().join('\n').toStdString();
    const Json tun = test::readJson(sandbox.writableDir() + "/tun.json");
    EXPECT_EQ(tun["route"]["rules"][0]["ip_cidr"], Json::parse(R"(["203.0.113.7/32"])"));
}

}  // namespace
}  // namespace kestova
