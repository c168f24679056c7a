/*
 * Tests how the TUN configuration is built. `TunJsonPatch::apply` is a pure step: it takes a
 * parsed template and an `Inputs` value and returns an optional document plus its log lines. The
 * service's `_patchTunJson` gathers those inputs itself and writes the result to "tun.json" in the
 * writable folder. It reads the template from the resources folder, checks which ".srs" files
 * exist under "srss", reads the interface addresses for IPv6 and looks up a domain host within a
 * time limit. Each parameterised suite describes a case as a struct with defaults, so a case
 * states only what it changes. Each service test prepares files and `options` before
 * `makeTunService`, then drives the coroutine to completion with `runTask`.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <algorithm>

#include "core/async/async.h"
#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/tun_json_patch.h"
#include "tunnel_desktop/tun_service.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::readAll;
using test::runTask;
using Json = nlohmann::ordered_json;
using Server = TunJsonPatch::ServerAddresses;

// A template with every member the patch edits; its reject rule sits at index 2.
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

// Expected log line for the default server, the IPv4 literal that every `PatchCase` and
// `GatherCase` uses unless it sets another; the host itself is the only bypass address.
const QString serverBypassLine = QStringLiteral(
    "[TUN] Server bypass active: 203.0.113.7 → [203.0.113.7] (NEFilter-safe, "
    "proc_pidpath-independent)");
// Expected log line when a domain host yields no addresses, whether its lookup failed or returned
// none; in that case no server rule joins the route rules.
const QString domainWarningLine = QStringLiteral(
    "[TUN] WARNING: vless host \"vpn.example.test\" is a domain, not an IP literal; server-IP "
    "bypass NOT added. Connect may hang or loop on machines with NEFilter system extensions or "
    "adhoc-signed core binaries");

// Sets only the host, with no resolved list and no lookup failure, so the patch must treat the
// host text itself as the bypass address.
Server literal(const QString& host) {
    Server server;
    server.host = host;
    return server;
}

// The host is always the same domain. `resolved` supplies the bypass addresses, and a set
// `lookupFailure` adds one log line ahead of `domainWarningLine`, as `domain_host_lookup_failed`
// shows.
Server domain(const QStringList& resolved, std::optional<QString> lookupFailure = std::nullopt) {
    Server server;
    server.host = QStringLiteral("vpn.example.test");
    server.resolved = resolved;
    server.lookupFailure = std::move(lookupFailure);
    return server;
}

// Leaves the host empty and sets only `linkFailure`, so the patch logs the parse failure and then
// the no-host warning.
Server unparsable(const QString& failure) {
    Server server;
    server.linkFailure = failure;
    return server;
}

// ---- the patch itself: document and inputs in, document and log lines out

struct PatchCase {
    // Printed by `PrintTo` and used to name the instantiated case.
    const char* name = "";
    std::string templateText = baseTemplate;
    // Requested bypass rule-set tags; their order is kept in the bypass rule, for example
    // `["geosite-tld-ru","geoip-ru"]` in the first case.
    QStringList tags = {};
    // Tags whose ".srs" file counts as present; only membership matters, since the test turns the
    // list into a set. A requested tag is skipped with a log line unless it is bundled or the
    // template's "rule_set" already declares it.
    QStringList bundledRuleSets = {};
    // The wish for IPv6; when false, the machine flags below are not consulted, as
    // `ipv6_off_removes_an_entry_the_template_has` checks.
    bool ipv6 = true;
    bool machineHasIpv6 = true;
    // Why the machine could not tell, if it could not.
    const char* ipv6CheckFailure = nullptr;
    // Defaults to the IPv4 literal that `serverBypassLine` describes.
    Server server = literal(QStringLiteral("203.0.113.7"));
    // The whole log of the patch, in order.
    QStringList log = {};
    // Checks the written document; absent: the patch must fail and write nothing.
    std::function<void(const Json& tun)> check = {};
};
// GoogleTest calls this to print a parameter in failure messages, so a failing case shows its name
// rather than the struct's bytes.
void PrintTo(const PatchCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchTunDocument : public testing::TestWithParam<PatchCase> {};

// Fills `Inputs` from the case with a fixed SOCKS port 10808 and a writable folder whose name
// contains a space, then compares the whole log and either checks the document or requires that
// none was produced.
TEST_P(PatchTunDocument, DerivesTheServiceConfigurationAndItsLogLines) {
    const PatchCase& c = GetParam();
    TunJsonPatch::Inputs inputs;
    inputs.socksPort = 10808;
    inputs.writableDir = QStringLiteral("/data/Kestova VPS");
    inputs.bypassRuleSets = c.tags;
    // Only set membership reaches the patch, so the order of `bundledRuleSets` never affects the
    // result.
    inputs.bundledRuleSets = QSet<QString>(c.bundledRuleSets.begin(), c.bundledRuleSets.end());
    inputs.ipv6Enabled = c.ipv6;
    inputs.ipv6.available = c.machineHasIpv6;
    // A null pointer means the check succeeded, so `failure` stays unset and adds no log line.
    if (c.ipv6CheckFailure) inputs.ipv6.failure = QString::fromUtf8(c.ipv6CheckFailure);
    inputs.server = c.server;

    // Each case parses the template afresh, so edits from one case never carry into another.
    const TunJsonPatch::Result result = TunJsonPatch::apply(Json::parse(c.templateText), inputs);

    // The log is compared as a whole list, so an extra, missing or reordered line fails the case.
    EXPECT_EQ(result.log, c.log);
    if (c.check) {
        // The `ASSERT` stops the test before `check` can dereference an empty document; its
        // message shows the log that explains the failure.
        ASSERT_TRUE(result.document) << result.log.join('\n').toStdString();
        c.check(*result.document);
    } else {
        // GoogleTest evaluates the streamed message only when the expectation fails, which is only
        // when a document exists, so the dereference in `dump` never touches an empty optional.
        EXPECT_FALSE(result.document) << result.document->dump(2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchTunDocument,
    testing::Values(
        PatchCase{
            .name = "bypass_before_the_reject_rule_then_the_server_rule_first",
            .tags = {"geosite-tld-ru", "geoip-ru"},
            .bundledRuleSets = {"geosite-tld-ru", "geoip-ru"},
            .log = {"[TUN] Direct bypass rule-sets: [geosite-tld-ru, geoip-ru]", serverBypassLine},
            .check =
                [](const Json& tun) {
                    const Json& rules = tun["route"]["rules"];
                    // Trace: the template has 4 rules (sniff, hijack-dns, reject, private). The
                    // bypass rule is inserted at the reject rule's index 2, and the server rule is
                    // then put in front. That gives 6 rules, with the bypass rule at 3 and reject
                    // at 4.
                    ASSERT_EQ(rules.size(), 6u);
                    EXPECT_EQ(rules[0],
                              Json::parse(R"({"outbound":"direct","ip_cidr":["203.0.113.7/32"]})"));
                    EXPECT_EQ(
                        rules[3],
                        Json::parse(
                            R"({"outbound":"direct","rule_set":["geosite-tld-ru","geoip-ru"]})"));
                    // The reject rule has moved from index 2 to 4, behind both new rules.
                    EXPECT_EQ(rules[4]["action"], "reject");
                    // New rule-set entries are appended after the template's own `geoip-known` at
                    // index 0, each with the path "./srss/<tag>.srs".
                    EXPECT_EQ(
                        tun["route"]["rule_set"][1],
                        Json::parse(
                            R"({"tag":"geosite-tld-ru","type":"local","format":"binary","path":"./srss/geosite-tld-ru.srs"})"));
                    EXPECT_EQ(tun["route"]["rule_set"][2]["path"], "./srss/geoip-ru.srs");
                    // Only geosite tags get the direct DNS rule; an IP host needs no DNS rule.
                    EXPECT_EQ(
                        tun["dns"]["rules"].back(),
                        Json::parse(R"({"rule_set":["geosite-tld-ru"],"server":"direct_dns"})"));
                    // The template's one DNS rule plus the single rule for the geosite tag gives 2
                    // entries.
                    EXPECT_EQ(tun["dns"]["rules"].size(), 2u);
                }},
        PatchCase{.name = "known_rule_set_needs_no_file_and_missing_ones_are_skipped",
                  .tags = {"geoip-known", "geosite-absent"},
                  .log = {"[TUN] rule-set geosite-absent.srs not bundled — category skipped",
                          "[TUN] Direct bypass rule-sets: [geoip-known]", serverBypassLine},
                  .check =
                      [](const Json& tun) {
                          // `geoip-known` is already declared by the template, so it is applied
                          // without being bundled and no entry is added; the absent geosite tag is
                          // skipped, so the size stays 1.
                          EXPECT_EQ(tun["route"]["rule_set"].size(), 1u);
                          EXPECT_EQ(
                              tun["route"]["rules"][3],
                              Json::parse(R"({"outbound":"direct","rule_set":["geoip-known"]})"));
                          // No geosite tag was applied, so no DNS rule is added and the template's
                          // single rule remains.
                          EXPECT_EQ(tun["dns"]["rules"].size(), 1u);
                      }},
        PatchCase{.name = "no_rule_set_applied_adds_no_rule",
                  .tags = {"geosite-absent"},
                  .log = {"[TUN] rule-set geosite-absent.srs not bundled — category skipped",
                          serverBypassLine},
                  .check = [](const Json& tun) { EXPECT_EQ(tun["route"]["rules"].size(), 5u); }},
        PatchCase{.name = "without_a_reject_rule_the_bypass_goes_last",
                  .templateText = R"({"route": {"rules": [{"action": "sniff"}], "rule_set": []}})",
                  .tags = {"geoip-ru"},
                  .bundledRuleSets = {"geoip-ru"},
                  .log = {"[TUN] Direct bypass rule-sets: [geoip-ru]", serverBypassLine},
                  .check =
                      [](const Json& tun) {
                          // With no reject rule, the bypass rule is appended after "sniff". The
                          // server rule then goes in front, giving [server, sniff, bypass], so
                          // `back()` is the bypass rule.
                          EXPECT_EQ(
                              tun["route"]["rules"].back(),
                              Json::parse(R"({"outbound":"direct","rule_set":["geoip-ru"]})"));
                      }},
        PatchCase{.name = "ports_cache_and_ipv6_entry",
                  .log = {serverBypassLine},
                  .check =
                      [](const Json& tun) {
                          // The proxy outbound takes the SOCKS port from `Inputs` and keeps its
                          // address.
                          EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
                          EXPECT_EQ(tun["outbounds"][0]["server"], "127.0.0.1");
                          // The direct outbound has no port in the template and receives none.
                          EXPECT_FALSE(tun["outbounds"][1].contains("server_port"));
                          // The relative "cache.db" is joined onto the writable folder, keeping
                          // the space in the folder name.
                          EXPECT_EQ(tun["experimental"]["cache_file"]["path"],
                                    "/data/Kestova VPS/cache.db");
                          // IPv6 is both wished and available, so the fixed IPv6 entry is appended
                          // to the tun inbound's addresses after the IPv4 one.
                          EXPECT_EQ(tun["inbounds"][0]["address"],
                                    Json::parse(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
                          // Only the inbound of type "tun" is edited; the mixed inbound keeps its
                          // address list.
                          EXPECT_EQ(tun["inbounds"][1]["address"], Json::parse(R"(["keep"])"));
                          // With IPv6 in use, the template's "strategy" is removed rather than
                          // overwritten.
                          EXPECT_FALSE(tun["dns"].contains("strategy"));
                      }},
        PatchCase{
            .name = "ipv6_wanted_but_missing_on_the_machine",
            .machineHasIpv6 = false,
            .log = {"[TUN] IPv6 is disabled in the system — TUN stays IPv4-only", serverBypassLine},
            .check =
                [](const Json& tun) {
                    // IPv6 was wished but the machine has none, so no IPv6 entry is added, DNS is
                    // forced to "ipv4_only" and a log line comes before the server line.
                    EXPECT_EQ(tun["inbounds"][0]["address"], Json::parse(R"(["172.19.0.1/30"])"));
                    EXPECT_EQ(tun["dns"]["strategy"], "ipv4_only");
                }},
        PatchCase{
            .name = "ipv6_check_failed_counts_as_missing",
            .machineHasIpv6 = false,
            .ipv6CheckFailure = "no netlink",
            .log = {"[TUN] IPv6 availability check failed: no netlink",
                    "[TUN] IPv6 is disabled in the system — TUN stays IPv4-only", serverBypassLine},
            .check = [](const Json& tun) { EXPECT_EQ(tun["dns"]["strategy"], "ipv4_only"); }},
        PatchCase{
            .name = "ipv6_off_removes_an_entry_the_template_has",
            .templateText =
                R"({"inbounds": [{"type": "tun", "address": ["fdfe:dcba:9876::1/126", "172.19.0.1/30"]}], "dns": {}})",
            .ipv6 = false,
            // The machine is not even asked.
            .machineHasIpv6 = false,
            .ipv6CheckFailure = "not asked",
            .check =
                [](const Json& tun) {
                    // With IPv6 off, an IPv6 entry already present in the template is removed and
                    // the IPv4 one keeps its place. The expected log is empty: the IPv6 policy
                    // itself logs nothing here, and this template has no "route", so no server
                    // line appears either.
                    EXPECT_EQ(tun["inbounds"][0]["address"], Json::parse(R"(["172.19.0.1/30"])"));
                    // An empty "dns" object gains the strategy member and nothing else.
                    EXPECT_EQ(tun["dns"], Json::parse(R"({"strategy":"ipv4_only"})"));
                }},
        PatchCase{.name = "ipv6_literal_host",
                  .server = literal(QStringLiteral("2001:db8::7")),
                  .log = {"[TUN] Server bypass active: 2001:db8::7 → [2001:db8::7] "
                          "(NEFilter-safe, proc_pidpath-independent)"},
                  .check =
                      [](const Json& tun) {
                          // An IPv6 host takes a /128 prefix, where an IPv4 host takes /32.
                          EXPECT_EQ(tun["route"]["rules"][0],
                                    Json::parse(
                                        R"({"outbound":"direct","ip_cidr":["2001:db8::7/128"]})"));
                          // A literal host adds no DNS rule, so only the template's one rule
                          // remains.
                          EXPECT_EQ(tun["dns"]["rules"].size(), 1u);
                      }},
        PatchCase{
            .name = "domain_host_resolved",
            .server = domain({"198.51.100.4", "2001:db8::4"}),
            .log = {"[TUN] resolved \"vpn.example.test\" -> [198.51.100.4, 2001:db8::4] for "
                    "bypass",
                    "[TUN] Server bypass active: vpn.example.test → [198.51.100.4, 2001:db8::4] "
                    "(NEFilter-safe, proc_pidpath-independent)"},
            .check =
                [](const Json& tun) {
                    // A domain host gets a DNS rule sending that name to the "local_local" server,
                    // placed at the front of the DNS rules.
                    EXPECT_EQ(
                        tun["dns"]["rules"][0],
                        Json::parse(R"({"server":"local_local","domain":["vpn.example.test"]})"));
                    // All resolved addresses go into one rule, each with its family's prefix
                    // length.
                    EXPECT_EQ(
                        tun["route"]["rules"][0],
                        Json::parse(
                            R"({"outbound":"direct","ip_cidr":["198.51.100.4/32","2001:db8::4/128"]})"));
                }},
        PatchCase{.name = "domain_host_lookup_failed",
                  .server = domain({}, QStringLiteral("Host not found")),
                  .log = {"[TUN] lookup of \"vpn.example.test\" for bypass failed: Host not found",
                          domainWarningLine},
                  .check =
                      [](const Json& tun) {
                          // The DNS rule for the domain is added even when the lookup failed.
                          EXPECT_EQ(tun["dns"]["rules"][0]["domain"],
                                    Json::parse(R"(["vpn.example.test"])"));
                          // Without addresses there is no server rule, so the template's 4 route
                          // rules stay as they are.
                          EXPECT_EQ(tun["route"]["rules"].size(), 4u);
                      }},
        PatchCase{.name = "domain_host_without_addresses",
                  .server = domain({}),
                  .log = {domainWarningLine},
                  .check =
                      [](const Json& tun) {
                          // DNS rules are the domain rule plus the template's one; route rules are
                          // unchanged at 4.
                          EXPECT_EQ(tun["dns"]["rules"].size(), 2u);
                          EXPECT_EQ(tun["route"]["rules"].size(), 4u);
                      }},
        PatchCase{.name = "unparsable_link_writes_the_rest",
                  .server = unparsable(QStringLiteral("Unsupported link scheme")),
                  .log = {"[TUN] Failed to parse share link for bypass: Unsupported link scheme",
                          "[TUN] WARNING: share link has no host; server-IP bypass NOT added"},
                  .check =
                      [](const Json& tun) {
                          // A link that cannot be parsed is not fatal: the port is still set and
                          // the IPv6 entry is still added.
                          EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
                          EXPECT_EQ(tun["route"]["rules"].size(), 4u);
                          // 2 means the IPv4 entry plus the appended IPv6 one.
                          EXPECT_EQ(tun["inbounds"][0]["address"].size(), 2u);
                      }},
        PatchCase{.name = "link_without_host",
                  .server = Server{},
                  .log = {"[TUN] WARNING: share link has no host; server-IP bypass NOT added"},
                  .check = [](const Json& tun) { EXPECT_EQ(tun["route"]["rules"].size(), 4u); }},
        PatchCase{.name = "template_not_an_object",
                  .templateText = "[1, 2]",
                  .log = {"[TUN] Error updating tun.json: tun.json is not a JSON object"}},
        PatchCase{
            .name = "route_of_the_wrong_type_fails_the_patch",
            .templateText = R"({"route": [], "outbounds": [{"tag": "proxy", "server_port": 1}]})",
            .tags = {"geoip-ru"},
            .bundledRuleSets = {"geoip-ru"},
            .log = {"[TUN] Error updating tun.json: \"route\" is not an object"}},
        PatchCase{.name = "route_rules_of_the_wrong_type_fail_the_server_rule",
                  .templateText = R"({"route": {"rules": {}}})",
                  .log = {"[TUN] Error updating tun.json: \"route.rules\" is not a list"}},
        PatchCase{.name = "tun_address_of_the_wrong_type_fails_the_patch",
                  .templateText = R"({"inbounds": [{"type": "tun", "address": "172.19.0.1/30"}]})",
                  .log = {"[TUN] Error updating tun.json: \"inbounds[].address\" is not a list"}},
        PatchCase{.name = "dns_of_the_wrong_type_fails_for_a_domain_host",
                  .templateText = R"({"dns": "nope", "route": {"rules": []}})",
                  .server = domain({"198.51.100.4", "2001:db8::4"}),
                  .log = {"[TUN] resolved \"vpn.example.test\" -> [198.51.100.4, 2001:db8::4] "
                          "for bypass",
                          "[TUN] Error updating tun.json: \"dns\" is not an object"}},
        PatchCase{
            .name = "other_members_of_other_types_are_skipped",
            .templateText =
                R"({"inbounds": {}, "outbounds": "x", "experimental": {"cache_file": "x"}})",
            .ipv6 = false,
            .check =
                [](const Json& tun) {
                    // Members of an unexpected type are left as they are without failing the
                    // patch. With IPv6 off and no "dns" member, no "dns" object is created, so the
                    // document equals its input.
                    EXPECT_EQ(
                        tun,
                        Json::parse(
                            R"({"inbounds": {}, "outbounds": "x", "experimental": {"cache_file": "x"}})"));
                }}),
    test::CaseName());

// The whole document, as the service reads it: member order, new members in their order, two
// spaces of indentation.
TEST(PatchTunDocument, WritesMembersInTheirOrder) {
    // Compares the full two-space dump, which pins the member order of the template and of every
    // new object, such as "outbound" before "ip_cidr" and "rule_set" before "server".
    TunJsonPatch::Inputs inputs;
    inputs.socksPort = 23456;
    inputs.writableDir = QStringLiteral("/data/Kestova VPS");
    inputs.bypassRuleSets = {"geosite-tld-ru", "geoip-ru"};
    inputs.bundledRuleSets = {"geosite-tld-ru", "geoip-ru"};
    // One resolved IPv4 address yields a single /32 entry and a DNS rule for the domain ahead of
    // the template's rule.
    inputs.server = domain({"198.51.100.4"});

    const auto result = TunJsonPatch::apply(Json::parse(baseTemplate), inputs);

    ASSERT_TRUE(result.document);
    EXPECT_EQ(result.document->dump(2), R"({
  "dns": {
    "servers": [
      {
        "type": "local",
        "tag": "local_local"
      },
      {
        "type": "udp",
        "tag": "direct_dns",
        "server": "77.88.8.8"
      }
    ],
    "rules": [
      {
        "server": "local_local",
        "domain": [
          "vpn.example.test"
        ]
      },
      {
        "server": "remote_dns",
        "query_type": [
          "HTTPS"
        ]
      },
      {
        "rule_set": [
          "geosite-tld-ru"
        ],
        "server": "direct_dns"
      }
    ]
  },
  "inbounds": [
    {
      "type": "tun",
      "tag": "tun-in",
      "address": [
        "172.19.0.1/30",
        "fdfe:dcba:9876::1/126"
      ]
    },
    {
      "type": "mixed",
      "tag": "mixed-in",
      "address": [
        "keep"
      ]
    }
  ],
  "outbounds": [
    {
      "type": "socks",
      "tag": "proxy",
      "server": "127.0.0.1",
      "server_port": 23456,
      "version": "5"
    },
    {
      "type": "direct",
      "tag": "direct"
    }
  ],
  "route": {
    "rules": [
      {
        "outbound": "direct",
        "ip_cidr": [
          "198.51.100.4/32"
        ]
      },
      {
        "action": "sniff"
      },
      {
        "protocol": "dns",
        "action": "hijack-dns"
      },
      {
        "outbound": "direct",
        "rule_set": [
          "geosite-tld-ru",
          "geoip-ru"
        ]
      },
      {
        "ip_cidr": [
          "224.0.0.0/3"
        ],
        "action": "reject"
      },
      {
        "ip_is_private": true,
        "outbound": "direct"
      }
    ],
    "rule_set": [
      {
        "tag": "geoip-known",
        "type": "local",
        "format": "binary",
        "path": "./srss/geoip-known.srs"
      },
      {
        "tag": "geosite-tld-ru",
        "type": "local",
        "format": "binary",
        "path": "./srss/geosite-tld-ru.srs"
      },
      {
        "tag": "geoip-ru",
        "type": "local",
        "format": "binary",
        "path": "./srss/geoip-ru.srs"
      }
    ],
    "final": "proxy"
  },
  "experimental": {
    "cache_file": {
      "enabled": true,
      "path": "/data/Kestova VPS/cache.db"
    }
  }
})");
}

// Two patches of separately parsed templates with the same inputs must agree byte for byte,
// including the log.
TEST(PatchTunDocument, GivesTheSameDocumentForTheSameInputs) {
    TunJsonPatch::Inputs inputs;
    inputs.bypassRuleSets = {"geoip-known"};
    const auto first = TunJsonPatch::apply(Json::parse(baseTemplate), inputs);
    const auto second = TunJsonPatch::apply(Json::parse(baseTemplate), inputs);
    ASSERT_TRUE(first.document);
    EXPECT_EQ(first.document->dump(2), second.document->dump(2));
    EXPECT_EQ(first.log, second.log);
}

// Applying the policy twice with the same flag must change nothing the second time. The sequence
// is true, false, then true again, ending with exactly one IPv6 entry after the IPv4 one, never a
// duplicate.
TEST(Ipv6Policy, IsIdempotent) {
    Json document = Json::parse(
        R"({"inbounds": [{"type": "tun", "address": ["172.19.0.1/30"]}], "dns": {"strategy": "ipv4_only"}})");
    for (bool ipv6 : {true, false}) {
        TunJsonPatch::_applyIpv6Policy(document, ipv6);
        const Json once = document;
        TunJsonPatch::_applyIpv6Policy(document, ipv6);
        EXPECT_EQ(document, once);
    }
    TunJsonPatch::_applyIpv6Policy(document, true);
    EXPECT_EQ(document["inbounds"][0]["address"],
              Json::parse(R"(["172.19.0.1/30","fdfe:dcba:9876::1/126"])"));
}

// ---- the TUN service around the patch: files, interfaces, the lookup

const QString ipv4Link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");
// An IPv6 host in a link is bracketed; the service is expected to strip the brackets before using
// the address.
const QString ipv6Link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@[2001:db8::7]:443?type=tcp#a");
const QString domainLink =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@vpn.example.test:443?type=tcp#a");

// Truncates so that a rewritten file keeps no tail of its old content. An `ASSERT` in this helper
// returns only from the helper, so the calling test goes on after a failed open.
void writeFile(const QString& path, const std::string& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.data(), qint64(text.size()));
}

// How the fake host lookup behaves: return two addresses, throw, or sleep past the time limit.
enum class Lookup { answers, fails, hangs };

struct GatherCase {
    const char* name = "";
    QString link = ipv4Link;
    Lookup lookup = Lookup::answers;
    bool machineHasIpv6 = true;
    bool interfacesFail = false;
    QStringList tags = {};
    // Tags for which a small ".srs" file is written under "srss" before the service runs; only
    // these count as bundled.
    QStringList filesUnderSrss = {};
    // The host names the lookup was asked for.
    QStringList lookedUp = {};
    QStringList log = {};
    std::function<void(const Json& tun)> check = {};
};
void PrintTo(const GatherCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchTunJson : public testing::TestWithParam<GatherCase> {};

// Runs the real input gathering against fakes for the interface list and the lookup, then checks
// the log, the hosts looked up and the written file.
TEST_P(PatchTunJson, GathersTheInputsAndWritesTheResult) {
    const GatherCase& c = GetParam();
    EngineSandbox sandbox;
    writeFile(sandbox.resourcesDir() + "/tun.template.json", baseTemplate);
    // The "srss" folder exists even when a case writes no files into it.
    QDir().mkpath(sandbox.resourcesDir() + "/srss");
    for (const QString& tag : c.filesUnderSrss) {
        writeFile(sandbox.resourcesDir() + "/srss/" + tag + ".srs", "srs");
    }

    auto options = sandbox.options();
    // 200 ms is short enough that the hanging lookup's 5 s sleep runs past it, and it shows up
    // both in `lookedUp` and in the timeout message.
    options.timings.hostLookup = 200ms;
    // The flags are copied out so the lambda stored in `options` owns its values instead of
    // pointing into the case.
    const bool machineHasIpv6 = c.machineHasIpv6;
    const bool interfacesFail = c.interfacesFail;
    // Loopback IPv4, loopback IPv6 and a private IPv4 address are always present. Only the
    // link-local IPv6 address, added when `machineHasIpv6` is set, makes IPv6 count as available,
    // because "::1" alone does not.
    options.interfaceAddresses = [machineHasIpv6, interfacesFail] {
        if (interfacesFail) throw std::runtime_error("no netlink");
        QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("::1"),
                                      QHostAddress("192.168.1.20")};
        if (machineHasIpv6) addresses << QHostAddress("fe80::1c2d:3eff:fe4f:5a6b");
        return addresses;
    };
    // Shared so the test can read what the coroutine recorded after the service has finished with
    // its copy of the lambda.
    auto lookedUp = std::make_shared<QStringList>();
    const Lookup lookup = c.lookup;
    options.hostLookup = [lookup, lookedUp](
                             QString host,
                             std::chrono::milliseconds limit) -> QCoro::Task<QList<QHostAddress>> {
        *lookedUp << QStringLiteral("%1 %2").arg(host).arg(limit.count());
        if (lookup == Lookup::fails) throw std::runtime_error("Host not found");
        // Sleeps far longer than the 200 ms limit, so the service's own time limit must end the
        // lookup.
        if (lookup == Lookup::hangs) co_await async::sleep(std::chrono::seconds(5));
        co_return QList<QHostAddress>{QHostAddress("198.51.100.4"), QHostAddress("2001:db8::4")};
    };
    auto tun = sandbox.makeTunService(options);

    runTask(tun->_patchTunJson(23456, c.link, c.tags, true));

    EXPECT_EQ(*lookedUp, c.lookedUp);
    EXPECT_EQ(sandbox.log(), c.log);
    // Every case, whatever happened to the bypass, must still write the port and the cache path.
    const Json written = test::readJson(sandbox.writableDir() + "/tun.json");
    EXPECT_EQ(written["outbounds"][0]["server_port"], 23456);
    EXPECT_EQ(written["experimental"]["cache_file"]["path"],
              (sandbox.writableDir() + "/cache.db").toStdString());
    if (c.check) c.check(written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchTunJson,
    testing::Values(
        GatherCase{.name = "ipv4_literal_needs_no_lookup",
                   .log = {serverBypassLine},
                   .check =
                       [](const Json& tun) {
                           // An IPv4 literal is never looked up, which the default empty
                           // `lookedUp` confirms.
                           EXPECT_EQ(tun["route"]["rules"][0]["ip_cidr"],
                                     Json::parse(R"(["203.0.113.7/32"])"));
                       }},
        GatherCase{.name = "bracketed_ipv6_literal",
                   .link = ipv6Link,
                   .log = {"[TUN] Server bypass active: 2001:db8::7 → [2001:db8::7] "
                           "(NEFilter-safe, proc_pidpath-independent)"},
                   .check =
                       [](const Json& tun) {
                           // The brackets from the link are gone from the bypass address.
                           EXPECT_EQ(tun["route"]["rules"][0]["ip_cidr"],
                                     Json::parse(R"(["2001:db8::7/128"])"));
                       }},
        GatherCase{
            .name = "domain_looked_up_within_its_limit",
            .link = domainLink,
            .lookedUp = {"vpn.example.test 200"},
            .log = {"[TUN] resolved \"vpn.example.test\" -> [198.51.100.4, 2001:db8::4] for "
                    "bypass",
                    "[TUN] Server bypass active: vpn.example.test → [198.51.100.4, 2001:db8::4] "
                    "(NEFilter-safe, proc_pidpath-independent)"}},
        GatherCase{.name = "domain_lookup_fails",
                   .link = domainLink,
                   .lookup = Lookup::fails,
                   .lookedUp = {"vpn.example.test 200"},
                   .log = {"[TUN] lookup of \"vpn.example.test\" for bypass failed: Host not found",
                           domainWarningLine}},
        GatherCase{.name = "domain_lookup_times_out",
                   .link = domainLink,
                   .lookup = Lookup::hangs,
                   .lookedUp = {"vpn.example.test 200"},
                   .log = {"[TUN] lookup of \"vpn.example.test\" for bypass failed: timed out "
                           "after 200 ms",
                           domainWarningLine},
                   .check = [](const Json& tun) { EXPECT_EQ(tun["dns"]["rules"].size(), 2u); }},
        GatherCase{.name = "unparsable_link",
                   .link = "not a link",
                   .log = {"[TUN] Failed to parse share link for bypass: Unsupported link scheme",
                           "[TUN] WARNING: share link has no host; server-IP bypass NOT added"}},
        GatherCase{
            .name = "machine_without_ipv6",
            .machineHasIpv6 = false,
            .log = {"[TUN] IPv6 is disabled in the system — TUN stays IPv4-only", serverBypassLine},
            .check = [](const Json& tun) { EXPECT_EQ(tun["dns"]["strategy"], "ipv4_only"); }},
        GatherCase{.name = "interfaces_unreadable",
                   .interfacesFail = true,
                   .log = {"[TUN] IPv6 availability check failed: no netlink",
                           "[TUN] IPv6 is disabled in the system — TUN stays IPv4-only",
                           serverBypassLine}},
        GatherCase{.name = "rule_sets_present_under_srss",
                   .tags = {"geoip-ru", "geosite-absent"},
                   .filesUnderSrss = {"geoip-ru"},
                   .log = {"[TUN] rule-set geosite-absent.srs not bundled — category skipped",
                           "[TUN] Direct bypass rule-sets: [geoip-ru]", serverBypassLine}}),
    test::CaseName());

// The whole string must be an address, so a trailing newline, a leading character, a trailing
// label or an embedded newline each makes it a non-literal.
TEST(TunJsonPatchAddressLiteral, MatchesTheWholeHostOnly) {
    struct Case {
        const char* host;
        bool literal;
    };
    const Case cases[] = {{"203.0.113.7", true},    {"2001:db8::7", true},
                          {"203.0.113.7\n", false}, {"x203.0.113.7", false},
                          {"203.0.113.7.x", false}, {"vpn.example.test", false},
                          {"203.0.113.7\nx", false}};
    for (const Case& c : cases) {
        EXPECT_EQ(TunJsonPatch::isAddressLiteral(QString::fromUtf8(c.host)), c.literal)
            << testing::PrintToString(std::string(c.host));
    }
}

// Every text of a JSON document, at any depth.
void collectTexts(const Json& value, QStringList& texts) {
    // Iterating an object yields only its values, so member names are not collected; arrays and
    // objects are walked recursively.
    if (value.is_string()) texts << QString::fromStdString(value.get<std::string>());
    if (value.is_structured()) {
        for (const auto& element : value) collectTexts(element, texts);
    }
}

TEST(PatchTunJson, AHostWithControlCharactersReachesNeitherTheFileNorTheLog) {
    // Each host carries a control character, either at the end or inside; the domain one checks
    // that a bad name is not sent to the lookup either.
    const char* const hosts[] = {"1.2.3.4\n", "1.2.3.4\r\n", "vpn.example.test\n", "2001:db8::7\n",
                                 "1.2.\t3.4"};
    for (const char* host : hosts) {
        SCOPED_TRACE(testing::PrintToString(std::string(host)));
        EngineSandbox sandbox;
        writeFile(sandbox.resourcesDir() + "/tun.template.json", baseTemplate);
        auto options = sandbox.options();
        auto lookedUp = std::make_shared<QStringList>();
        options.hostLookup = [lookedUp](
                                 QString name,
                                 std::chrono::milliseconds) -> QCoro::Task<QList<QHostAddress>> {
            *lookedUp << name;
            co_return QList<QHostAddress>{QHostAddress("198.51.100.4")};
        };
        auto tun = sandbox.makeTunService(options);
        // A vmess link is base64 of a JSON object whose "add" member is the host, which puts the
        // raw host, control characters included, into the parsed link.
        Json vmess = {{"v", "2"},
                      {"ps", "x"},
                      {"add", host},
                      {"port", "443"},
                      {"id", "0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11"},
                      {"aid", "0"},
                      {"net", "tcp"},
                      {"type", "none"},
                      {"tls", ""}};
        const QString link =
            "vmess://" + QString::fromLatin1(QByteArray::fromStdString(vmess.dump()).toBase64());

        runTask(tun->_patchTunJson(10808, link, {}, true));

        QStringList texts;
        collectTexts(test::readJson(sandbox.writableDir() + "/tun.json"), texts);
        for (const QString& text : texts) {
            // Any character below 0x20 in any text of the written file fails the case.
            EXPECT_FALSE(std::any_of(text.cbegin(), text.cend(), [](QChar c) {
                return c.unicode() < 0x20;
            })) << text.toStdString();
        }
        for (const QString& line : sandbox.log()) {
            // A log line must never contain a line break, or one entry could show up as several.
            EXPECT_FALSE(line.contains('\n') || line.contains('\r')) << line.toStdString();
        }
        // The host is rejected before any lookup, so the fake lookup must never have been called.
        EXPECT_TRUE(lookedUp->isEmpty()) << lookedUp->join(',').toStdString();
        // A rejected host is treated as an absent one and gives the same no-host warning.
        EXPECT_TRUE(sandbox.log().contains(
            "[TUN] WARNING: share link has no host; server-IP bypass NOT added"))
            << sandbox.log().join('\n').toStdString();
    }
}

// A stale "tun.json" must be replaced by a fresh patch of the template. Patching twice must give
// identical bytes, which would fail if the second patch built on the first.
TEST(PatchTunJson, EachPatchStartsFromAFreshCopyOfTheTemplate) {
    EngineSandbox sandbox;
    writeFile(sandbox.resourcesDir() + "/tun.template.json", baseTemplate);
    writeFile(sandbox.writableDir() + "/tun.json", R"({"left": "over"})");
    auto tun = sandbox.makeTunService();
    const QString path = sandbox.writableDir() + "/tun.json";

    runTask(tun->_patchTunJson(10808, ipv4Link, {"geoip-known"}, true));
    const QByteArray first = readAll(path);
    runTask(tun->_patchTunJson(10808, ipv4Link, {"geoip-known"}, true));
    EXPECT_EQ(readAll(path), first);
    // Indented by two spaces.
    EXPECT_TRUE(first.startsWith("{\n  \"dns\": {\n    \"servers\": ["))
        << first.left(40).toStdString();
    // Nothing from the stale file survives in the new one.
    EXPECT_FALSE(first.contains("left"));
}

struct FileCase {
    const char* name = "";
    // Absent means the template file is removed and not rewritten.
    std::optional<std::string> templateText = std::nullopt;
    std::optional<std::string> existingTun = std::nullopt;
    QStringList log = {};
    // "tun.json" afterwards; absent: no file.
    std::optional<QByteArray> result = std::nullopt;
};
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class PatchTunJsonFiles : public testing::TestWithParam<FileCase> {};

TEST_P(PatchTunJsonFiles, LeavesTheFileAsTheCaseSays) {
    const FileCase& c = GetParam();
    EngineSandbox sandbox;
    const QString templatePath = sandbox.resourcesDir() + "/tun.template.json";
    // The sandbox's resources folder already holds a template, so it is removed first; otherwise
    // an absent `templateText` would still leave a template in place.
    QFile::remove(templatePath);
    if (c.templateText) writeFile(templatePath, *c.templateText);
    if (c.existingTun) writeFile(sandbox.writableDir() + "/tun.json", *c.existingTun);
    auto tun = sandbox.makeTunService();

    runTask(tun->_patchTunJson(10808, ipv4Link, {}, true));

    EXPECT_EQ(sandbox.log(), c.log);
    const QString path = sandbox.writableDir() + "/tun.json";
    if (c.result) {
        EXPECT_EQ(readAll(path), *c.result);
    } else {
        EXPECT_FALSE(QFile::exists(path));
    }
}

const QString missingTemplateLine = QStringLiteral(
    "[TUN] tun.template.json missing — patching tun.json in place; idempotency is not "
    "guaranteed across reconnects");

// The first two cases show that the template is copied over "tun.json" before it is parsed and
// patched. A parse error or a failed patch therefore leaves that raw copy behind, and the existing
// "{}" is gone.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatchTunJsonFiles,
    testing::Values(
        FileCase{.name = "template_not_json_leaves_the_copy",
                 .templateText = "{ this is not json",
                 .existingTun = "{}",
                 .log = {"[TUN] Error updating tun.json: [json.exception.parse_error.101] parse "
                         "error at line 1, column 4: syntax error while parsing object key - "
                         "invalid literal; last read: '{ th'; expected string literal"},
                 .result = "{ this is not json"},
        FileCase{
            .name = "failed_patch_leaves_the_copy",
            .templateText = R"({"route": [], "outbounds": [{"tag": "proxy", "server_port": 1}]})",
            .log = {"[TUN] Error updating tun.json: \"route\" is not an object"},
            .result = R"({"route": [], "outbounds": [{"tag": "proxy", "server_port": 1}]})"},
        FileCase{.name = "without_template_the_existing_file_is_patched",
                 .existingTun = R"({"outbounds": [{"tag": "proxy", "server_port": 1}]})",
                 .log = {missingTemplateLine},
                 .result = "{\n  \"outbounds\": [\n    {\n      \"tag\": \"proxy\",\n      "
                           "\"server_port\": 10808\n    }\n  ]\n}"},
        FileCase{.name = "without_template_or_file_nothing_is_written",
                 .log = {missingTemplateLine, "[TUN] tun.json not found"}}),
    test::CaseName());

// When the resources folder is unknown, the service neither writes a file nor logs anything.
TEST(PatchTunJson, WithoutAResourcesFolderNothingHappens) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.resourcesDir = [] { return std::optional<QString>(); };
    auto tun = sandbox.makeTunService(options);
    runTask(tun->_patchTunJson(10808, ipv4Link, {}, true));
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/tun.json"));
    EXPECT_TRUE(sandbox.log().isEmpty());
}

// Uses the real system resolver, so it passes when "localhost" resolves to either loopback address
// within 4 s.
TEST(PatchTunJson, TheSystemLookupResolvesLocalhost) {
    const auto addresses = test::runTask(systemHostLookup("localhost", 4s));
    EXPECT_TRUE(addresses.contains(QHostAddress("127.0.0.1")) ||
                addresses.contains(QHostAddress("::1")));
}

TEST(Ipv6Check, CountsNonLoopbackIpv6AddressesIncludingLinkLocal) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    QList<QHostAddress> addresses{QHostAddress("127.0.0.1"), QHostAddress("::1")};
    // Captured by reference, so appending to `addresses` after the service is built changes what
    // the next check sees; the check reads the interfaces on each call.
    options.interfaceAddresses = [&] { return addresses; };
    auto tun = sandbox.makeTunService(options);
    // Only loopback addresses are present, so no IPv6 is counted.
    EXPECT_FALSE(tun->_windowsHasIpv6().available);
    addresses << QHostAddress("fe80::1");
    // A link-local IPv6 address counts, unlike "::1".
    EXPECT_TRUE(tun->_windowsHasIpv6().available);
    EXPECT_EQ(tun->_windowsHasIpv6().failure, std::nullopt);

    options.interfaceAddresses = []() -> QList<QHostAddress> {
        throw std::runtime_error("no netlink");
    };
    // A throwing interface reader gives "not available" with the exception's message as the
    // failure.
    const auto failed = sandbox.makeTunService(options)->_windowsHasIpv6();
    EXPECT_FALSE(failed.available);
    EXPECT_EQ(failed.failure, QStringLiteral("no netlink"));
}

// The template the build places beside the executables has every member the engine relies on,
// and patches cleanly.
TEST(ShippedTemplate, HasTheMembersTheEngineReliesOn) {
    // Reads the template that the build places beside the executables, not the copy in a sandbox.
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
            // The proxy outbound must already point at the local SOCKS address and be of type
            // "socks", because the patch sets only its port.
            proxy = outbound["type"] == "socks" && outbound["server"] == "127.0.0.1";
        }
        if (outbound["tag"] == "direct") direct = outbound["type"] == "direct";
    }
    EXPECT_TRUE(proxy);
    EXPECT_TRUE(direct);
    EXPECT_TRUE(t["route"]["rules"].is_array());
    EXPECT_TRUE(t["route"]["rule_set"].is_array());
    bool reject = false;
    // A reject rule must exist, because the bypass rule is placed in front of it.
    for (const Json& rule : t["route"]["rules"])
        reject = reject || rule.value("action", "") == "reject";
    EXPECT_TRUE(reject);
    QStringList servers;
    // The patch refers to "local_local" for the domain rule and to "direct_dns" for geosite rules,
    // so both server tags must exist.
    for (const Json& server : t["dns"]["servers"]) servers << QString::fromStdString(server["tag"]);
    EXPECT_TRUE(servers.contains("local_local"));
    EXPECT_TRUE(servers.contains("direct_dns"));
    EXPECT_TRUE(t["dns"]["rules"].is_array());
    // "cache_file" must be an object so that its path can be joined onto the writable folder.
    EXPECT_TRUE(t["experimental"]["cache_file"].is_object());
    // Below "warn" (info, debug, trace) sing-box logs every sniffed domain into "singbox.log",
    // a file other users may read; above it, errors would be missing from the failure tail.
    EXPECT_EQ(t["log"]["level"], "warn");

    EngineSandbox sandbox;  // its resources folder holds a copy of the shipped template
    ASSERT_EQ(readAll(sandbox.resourcesDir() + "/tun.template.json"), readAll(path));
    QDir().mkpath(sandbox.resourcesDir() + "/srss");
    // An empty file is enough for the tag to count as present.
    QFile srs(sandbox.resourcesDir() + "/srss/geosite-category-ads-all.srs");
    ASSERT_TRUE(srs.open(QIODevice::WriteOnly));
    srs.close();
    auto tun = sandbox.makeTunService();
    runTask(tun->_patchTunJson(10808, ipv4Link, {"geosite-category-ads-all"}, true));
    // The shipped template must patch without any "Error updating" line.
    EXPECT_TRUE(sandbox.log().filter("Error updating").isEmpty())
        << sandbox.log().join('\n').toStdString();
    const Json patched = test::readJson(sandbox.writableDir() + "/tun.json");
    // The server rule is first in the patched route rules.
    EXPECT_EQ(patched["route"]["rules"][0]["ip_cidr"], Json::parse(R"(["203.0.113.7/32"])"));
}

}  // namespace
}  // namespace kestova
