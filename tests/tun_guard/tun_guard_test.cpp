// The guard accepts exactly what the client's patch writes and refuses everything else.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tun_guard_check.h"
#include "tunnel_desktop/tun_patch_core.h"

namespace kestova::guard {
namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string rather
// than an error.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Truncates the file and writes in binary mode, so the bytes on disk are exactly the text. The
// GuardProgram tests rely on this when they compare the guard's copy with what was written.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// Parses the shipped template once, on first use, and returns the same document to every caller. A
// test that needs a changed template copies it first, as TemplateExclusionsMustStay does.
const Json& shippedTemplate() {
    static const Json document =
        Json::parse(readText(KESTOVA_SOURCE_DIR "/resources/tun.template.json"));
    return document;
}

// The log path is derived from the writable folder. Only two rule-set tags count as bundled, the
// same two that clientInputs lists.
ClientContext linuxContext() {
    ClientContext context;
    context.writableDir = "/home/alice/.local/share/Kestova VPS";
    context.tunInterfaceName = "kvpn-1000";
    context.logOutput = context.writableDir + "/singbox.log";
    // The guard asks this predicate about each tag. It must agree with bundledRuleSets in
    // clientInputs, or a document the patch writes would be refused.
    context.ruleSetBundled = [](const std::string& tag) {
        return tag == "geoip-ru" || tag == "geosite-tld-ru";
    };
    return context;
}

// Copies the context field for field into patch inputs, so the document patched from them is one
// this client could write.
tunpatch::Inputs clientInputs(const ClientContext& context) {
    tunpatch::Inputs inputs;
    inputs.writableDir = context.writableDir;
    inputs.tunInterfaceName = context.tunInterfaceName;
    inputs.logOutput = context.logOutput;
    inputs.bundledRuleSets = {"geoip-ru", "geosite-tld-ru"};
    return inputs;
}

// Runs the client's patch on a template. A failed patch is recorded as a non-fatal failure and
// yields an empty JSON value instead of stopping the test.
Json patched(const tunpatch::Inputs& inputs, const Json& templateDocument = shippedTemplate()) {
    tunpatch::Result result = tunpatch::apply(templateDocument, inputs);
    EXPECT_TRUE(result.document.has_value());
    return result.document.value_or(Json());
}

// ---- what the client writes is accepted

struct ClientCase {
    // Also the test name suffix given by the name generator below, so it may hold only letters,
    // digits and underscores.
    const char* name;
    // Applied after clientInputs, so each case varies only what it sets.
    std::function<void(tunpatch::Inputs&)> change;
};

class ClientDocument : public testing::TestWithParam<ClientCase> {};

// Acceptance is not enough. The guard's returned document, dumped with the same indentation, must
// equal what was written, so what runs is exactly the client's text.
TEST_P(ClientDocument, IsAcceptedAndRunsAsWritten) {
    ClientContext context = linuxContext();
    tunpatch::Inputs inputs = clientInputs(context);
    GetParam().change(inputs);
    const Json written = patched(inputs);

    // The document reaches the guard as text, the way it comes from disk, so the pre-parse limits
    // apply here too.
    const Verdict verdict = check(shippedTemplate(), written.dump(2), context);
    ASSERT_TRUE(verdict.accepted) << verdict.reason;
    EXPECT_EQ(verdict.accepted->dump(2), written.dump(2));
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ClientDocument,
    testing::Values(
        ClientCase{"no_host", [](auto&) {}},
        ClientCase{"ipv4_server_other_port",
                   [](auto& in) {
                       // Ports 1 and 65535 are the ends of the valid range and both must pass. A
                       // value of 70000 in the hostile cases is refused as not a port.
                       in.socksPort = 1;
                       in.server.host = "203.0.113.7";
                   }},
        ClientCase{"ipv6_server_ipv6_off",
                   [](auto& in) {
                       in.server.host = "2001:db8::1";
                       in.ipv6Enabled = false;
                   }},
        ClientCase{"domain_resolved",
                   [](auto& in) {
                       in.socksPort = 65535;
                       in.server.host = "vpn.example.com";
                       // Mixes an IPv4, an IPv6 and an IPv4-mapped IPv6 address, and all three
                       // must be taken.
                       in.server.resolved = {"198.51.100.1", "2001:db8::2", "::ffff:1.2.3.4"};
                   }},
        ClientCase{"domain_lookup_failed",
                   [](auto& in) {
                       in.server.host = "vpn.example.com";
                       // A failed lookup still yields a document, and the guard must accept it.
                       in.server.lookupFailure = "timed out";
                   }},
        ClientCase{"bypass_categories",
                   [](auto& in) {
                       in.server.host = "203.0.113.7";
                       // The order differs from bundledRuleSets, and acceptance must not depend on
                       // order.
                       in.bypassRuleSets = {"geosite-tld-ru", "geoip-ru"};
                   }},
        ClientCase{"unbundled_category_skipped",
                   [](auto& in) {
                       // geoip-xx is not bundled, so the patch leaves it out, and the document
                       // without it must still be accepted.
                       in.bypassRuleSets = {"geoip-xx", "geoip-ru"};
                   }},
        ClientCase{"ipv6_unavailable",
                   [](auto& in) { in.ipv6 = {.available = false, .failure = std::nullopt}; }}),
    [](const auto& entry) { return std::string(entry.param.name); });

// Only writableDir is set in both context and inputs; the other fields keep their defaults. The
// guard ties the document to that folder, so the same text is accepted for one folder and refused
// for another.
TEST(ClientDocument, WindowsPathsAreAcceptedWithTheirContext) {
    ClientContext context;
    context.writableDir = "C:\\ProgramData\\Kestova VPS";
    tunpatch::Inputs inputs;
    inputs.writableDir = context.writableDir;
    inputs.server.host = "203.0.113.7";
    const Json written = patched(inputs);

    EXPECT_TRUE(check(shippedTemplate(), written.dump(2), context).accepted);
    // The same document for another user's folder is not this client's.
    context.writableDir = "C:\\Users\\Public";
    const Verdict other = check(shippedTemplate(), written.dump(2), context);
    EXPECT_FALSE(other.accepted);
    // The cache file path is the member named, since its expected value follows the context's
    // writable folder.
    EXPECT_EQ(other.reason, "experimental.cache_file.path has a value the client does not write");
}

// ---- anything else is refused, naming the member

struct HostileCase {
    const char* name;
    std::function<void(Json&)> change;
    // Compared in full with the guard's reason, which names the offending member by its path,
    // array indices included.
    const char* reason;
};

class HostileDocument : public testing::TestWithParam<HostileCase> {};

// A document the client could write, then changed.
Json baseDocument() {
    // Fixes the port, server and one bypass category, so every hostile case changes a document
    // that would otherwise be accepted.
    tunpatch::Inputs inputs = clientInputs(linuxContext());
    inputs.socksPort = 20000;
    inputs.server.host = "203.0.113.7";
    inputs.bypassRuleSets = {"geoip-ru"};
    return patched(inputs);
}

// Each case makes one change, so the refusal and its reason come from that change alone.
TEST_P(HostileDocument, IsRefused) {
    Json document = baseDocument();
    GetParam().change(document);
    const Verdict verdict = check(shippedTemplate(), document.dump(2), linuxContext());
    EXPECT_FALSE(verdict.accepted);
    EXPECT_EQ(verdict.reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Members, HostileDocument,
    testing::Values(
        HostileCase{
            "clash_api",
            [](Json& d) {
                // The expected reasons show three kinds of refusal: a member the client never
                // writes is unexpected, a dropped one is missing, and a changed one has a value
                // the client does not write.
                d["experimental"]["clash_api"] = {{"external_controller", "127.0.0.1:9090"}};
            },
            "unexpected member experimental.clash_api"},
        HostileCase{"external_ui",
                    [](Json& d) { d["experimental"]["cache_file"]["external_ui"] = "/"; },
                    "unexpected member experimental.cache_file.external_ui"},
        HostileCase{"log_output_elsewhere",
                    [](Json& d) { d["log"]["output"] = "/etc/cron.d/kestova"; },
                    "log.output has a value the client does not write"},
        HostileCase{"extra_tun_inbound", [](Json& d) { d["inbounds"].push_back(d["inbounds"][0]); },
                    "unexpected element inbounds[1]"},
        HostileCase{"socks_inbound_on_all_addresses",
                    [](Json& d) {
                        // Inserted before the TUN inbound, so index 0 now holds the wrong type.
                        // The refusal names inbounds[0].type rather than an extra element.
                        d["inbounds"].insert(
                            d["inbounds"].begin(),
                            Json{{"type", "socks"}, {"listen", "0.0.0.0"}, {"listen_port", 1080}});
                    },
                    "inbounds[0].type has a value the client does not write"},
        HostileCase{"mixed_inbound_on_all_addresses",
                    [](Json& d) {
                        // Appended after the TUN inbound, so it is reported as an extra element,
                        // not as a wrong type.
                        d["inbounds"].push_back(
                            {{"type", "mixed"}, {"listen", "0.0.0.0"}, {"listen_port", 2080}});
                    },
                    "unexpected element inbounds[1]"},
        HostileCase{"extra_outbound",
                    [](Json& d) {
                        // The base document has two outbounds, so the added one sits at index 2.
                        d["outbounds"].push_back({{"type", "block"}, {"tag", "x"}});
                    },
                    "unexpected element outbounds[2]"},
        HostileCase{"proxy_elsewhere",
                    [](Json& d) { d["outbounds"][0]["server"] = "198.51.100.9"; },
                    "outbounds[0].server has a value the client does not write"},
        HostileCase{"port_out_of_range", [](Json& d) { d["outbounds"][0]["server_port"] = 70000; },
                    "outbounds[0].server_port is not a port"},
        HostileCase{"rule_set_from_a_url",
                    [](Json& d) {
                        // Turns the local rule set into a download. The refusal names type, not
                        // the added url.
                        d["route"]["rule_set"][0] = {{"tag", "geoip-ru"},
                                                     {"type", "remote"},
                                                     {"format", "binary"},
                                                     {"url", "https://evil.example/x.srs"}};
                    },
                    "route.rule_set[0].type has a value the client does not write"},
        HostileCase{"rule_set_path_outside",
                    [](Json& d) { d["route"]["rule_set"][0]["path"] = "/etc/shadow"; },
                    "route.rule_set[0].path has a value the client does not write"},
        HostileCase{"rule_set_tag_outside",
                    [](Json& d) {
                        for (Json& rule : d["route"]["rules"]) {
                            // Every rule that names rule sets gets a tag that climbs out of srss/.
                            // The reason names rules[4], the first such rule in the base document.
                            if (rule.contains("rule_set")) rule["rule_set"] = {"../../etc/x"};
                        }
                    },
                    "route.rules[4].rule_set names a rule set outside srss/"},
        HostileCase{"everything_direct",
                    [](Json& d) { d["route"]["rules"][0]["ip_cidr"] = {"0.0.0.0/0"}; },
                    "route.rules[0].ip_cidr holds more than one server address"},
        HostileCase{"auto_route_kept_strict_route_dropped",
                    [](Json& d) { d["inbounds"][0].erase("strict_route"); },
                    "missing member inbounds[0].strict_route"},
        HostileCase{"interface_of_another_user",
                    [](Json& d) { d["inbounds"][0]["interface_name"] = "kvpn-0"; },
                    "inbounds[0].interface_name has a value the client does not write"},
        HostileCase{"not_an_object", [](Json& d) { d = Json::array({1}); },
                    "the document is not a JSON object"}),
    [](const auto& entry) { return std::string(entry.param.name); });

// Exclusions come from the template, and the guard compares against the template it is given. That
// is why both check calls receive withExclusions, not the shipped one.
TEST(HostileDocument, TemplateExclusionsMustStay) {
    // A template that keeps some traffic out of the tunnel: dropping that is refused.
    Json withExclusions = shippedTemplate();
    withExclusions["inbounds"][0]["route_exclude_address"] = {"192.168.0.0/16"};
    tunpatch::Inputs inputs = clientInputs(linuxContext());
    Json document = patched(inputs, withExclusions);
    // Asserted first: if the patched document were already refused, the later reason would prove
    // nothing.
    ASSERT_TRUE(check(withExclusions, document.dump(), linuxContext()).accepted);

    document["inbounds"][0].erase("route_exclude_address");
    const Verdict verdict = check(withExclusions, document.dump(), linuxContext());
    EXPECT_EQ(verdict.reason, "missing member inbounds[0].route_exclude_address");
}

// Each text breaks a limit that is checked before parsing.
TEST(HostileDocument, TextsOutsideTheLimitsAreRefusedBeforeParsing) {
    const std::string written = baseDocument().dump(2);
    struct Case {
        std::string text;
        std::string reason;
    };
    // The padded document stays valid JSON while passing the size limit, so size is the only
    // possible reason. The balanced brackets likewise form a valid array, refused only for depth.
    const Case cases[] = {
        {written + std::string(maxDocumentBytes, ' '), "the document is larger than 1048576 bytes"},
        {std::string(100000, '[') + std::string(100000, ']'),
         "the document is nested deeper than 16 levels"},
        // Readers disagree about which of two equal names counts.
        {R"({"log": {"level": "warn"}, "log": {"output": "/tmp/x"}})", "duplicate member \"log\""},
        {"{\"log\": ", "not JSON"},
    };
    // Reasons are compared as prefixes (rfind at position 0), so "not JSON" may be followed by
    // further text.
    for (const Case& c : cases) {
        const Verdict verdict = check(shippedTemplate(), c.text, linuxContext());
        EXPECT_FALSE(verdict.accepted);
        EXPECT_EQ(verdict.reason.rfind(c.reason, 0), 0u) << verdict.reason;
    }
    // Brackets inside texts do not count as nesting.
    Json quoted = baseDocument();
    // The brackets sit inside a string, so the depth count must skip them. The document is then
    // refused for its value, not its depth.
    quoted["log"]["level"] = std::string(100, '[');
    EXPECT_EQ(check(shippedTemplate(), quoted.dump(), linuxContext()).reason,
              "log.level has a value the client does not write");
}

// ---- the program

struct GuardRun {
    int exitCode;
    std::string output;
};

// Runs the guard through the shell with standard error merged into standard output. The guard's
// path is single-quoted here, and callers quote the paths they pass, since the data folder name
// holds a space.
GuardRun runGuard(const std::string& arguments) {
    const std::string command = "'" KESTOVA_TUN_GUARD_PATH "' " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status. A guard ended by a signal reports -1, the same as one that
    // could not be started.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

class GuardProgram : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the X's in place, so pattern holds the created folder's name
        // afterwards.
        char pattern[] = "/tmp/kestova-guard-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        resources = root / "app";
        // The space in this name makes every guard argument depend on correct quoting.
        data = root / "data with space";
        runDir = root / "run";
        fs::create_directories(resources / "srss");
        fs::create_directories(data);
        // geoip-ru is the one rule set placed here, matching the bypass and bundled lists in
        // clientDocument.
        writeText(resources / "srss" / "geoip-ru.srs", "");
        writeText(resources / "tun.template.json", shippedTemplate().dump(2));
    }
    void TearDown() override { fs::remove_all(root); }

    // The name given to prepare. It falls back to root for uid 0 and otherwise to empty, which
    // makes the prepare tests skip.
    std::string userName() const {
        const char* name = std::getenv("USER");
        if (name && *name) return name;
        return ::geteuid() == 0 ? "root" : "";
    }

    // What this user's client writes into the data folder.
    Json clientDocument(int port) const {
        tunpatch::Inputs inputs;
        inputs.socksPort = port;
        inputs.writableDir = data.string();
        // The interface name carries this process's effective uid, as kvpn-1000 does in the Linux
        // context.
        inputs.tunInterfaceName = "kvpn-" + std::to_string(::geteuid());
        inputs.logOutput = data.string() + "/singbox.log";
        inputs.bypassRuleSets = {"geoip-ru"};
        inputs.bundledRuleSets = {"geoip-ru"};
        inputs.server.host = "203.0.113.7";
        return patched(inputs);
    }

    // Builds the prepare command line. Each path is single-quoted because the data folder holds a
    // space.
    std::string prepare() const {
        return "prepare '" + userName() + "' --template '" +
               (resources / "tun.template.json").string() + "' --data-dir '" + data.string() +
               "' --run-dir '" + runDir.string() + "'";
    }

    fs::path root, resources, data, runDir;
};

// check prints one line and answers through its exit code: 0 when accepted, 3 when refused, 2 for
// wrong usage.
TEST_F(GuardProgram, CheckAnswersWithOneLineAndItsExitCode) {
    const std::string dataOption = " --data-dir '" + data.string() + "'";
    writeText(data / "tun.json", clientDocument(10808).dump(2));
    const GuardRun accepted = runGuard("check '" + (resources / "tun.template.json").string() +
                                       "' '" + (data / "tun.json").string() + "'" + dataOption);
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_EQ(accepted.output, "accepted\n");

    Json hostile = clientDocument(10808);
    hostile["experimental"]["clash_api"] = {{"external_ui", "/"}};
    writeText(data / "tun.json", hostile.dump(2));
    const GuardRun refused = runGuard("check '" + (resources / "tun.template.json").string() +
                                      "' '" + (data / "tun.json").string() + "'" + dataOption);
    EXPECT_EQ(refused.exitCode, 3);
    EXPECT_EQ(refused.output, "refused: unexpected member experimental.clash_api\n");

    // Giving one file instead of two is wrong usage.
    EXPECT_EQ(runGuard("check only-one-file").exitCode, 2);
}

// prepare copies the accepted file unchanged to runDir/<user>/tun.json. The file gets mode 0640
// and the folder 0750, both owned by the effective user.
TEST_F(GuardProgram, PrepareCopiesAnAcceptedFileOutOfTheUsersReach) {
    if (userName().empty()) GTEST_SKIP() << "no user name";
    const Json written = clientDocument(31337);
    writeText(data / "tun.json", written.dump(2));

    const GuardRun run = runGuard(prepare());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const fs::path copy = runDir / userName() / "tun.json";
    EXPECT_EQ(readText(copy), written.dump(2));
    struct stat info {};
    ASSERT_EQ(::stat(copy.c_str(), &info), 0);
    // The 07777 mask keeps the permission, setuid, setgid and sticky bits and drops the file-type
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    ASSERT_EQ(::stat((runDir / userName()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

// A refused document is not copied. The reason is appended to the data folder's singbox.log after
// its earlier lines.
TEST_F(GuardProgram, PrepareEndsARefusedStartWithTheReasonInTheServiceLog) {
    if (userName().empty()) GTEST_SKIP() << "no user name";
    writeText(data / "singbox.log", "earlier line\n");
    Json hostile = clientDocument(10808);
    // The document tries to move the log elsewhere, yet the refusal still lands in the data
    // folder's singbox.log.
    hostile["log"]["output"] = "/etc/cron.d/kestova";
    writeText(data / "tun.json", hostile.dump(2));

    const GuardRun run = runGuard(prepare());
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(readText(data / "singbox.log"),
              "earlier line\nrefused: log.output has a value the client does not write\n");
    EXPECT_FALSE(fs::exists(runDir / userName() / "tun.json"));

    // A missing file is refused the same way.
    fs::remove(data / "tun.json");
    // A missing tun.json also exits with 3, and the log gets a reason starting with "refused:
    // cannot read".
    EXPECT_EQ(runGuard(prepare()).exitCode, 3);
    EXPECT_NE(readText(data / "singbox.log").find("refused: cannot read"), std::string::npos);
}

}  // namespace
}  // namespace kestova::guard
