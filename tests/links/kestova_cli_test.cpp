/*
 * Runs the command-line executable as a separate process and checks its exit code, standard output
 * and standard error, each compared exactly, for every subcommand. Most cases are CliCase rows fed
 * through one parameterized test. The profile tests compare the process output with XrayProfile's
 * in-process output, so the executable and the library must agree byte for byte. The cases show
 * the exit codes: 0 on success, 1 with "null" printed for an unreadable link, 2 for a rejected
 * profile and 64 for bad usage.
 */
#include <gtest/gtest.h>

#include <QProcess>

#include "link_test_support.h"
#include "links/xray_profile.h"

namespace kestova {
namespace {

// Result of one run. After a timeout, runCli returns it default-built: exitCode stays -1 and both
// streams are empty, so every comparison in the calling test fails as well.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the real executable; the time limit only guards against a hang.
CliRun runCli(const QStringList& args) {
    // waitForFinished(60000) waits sixty seconds. After a timeout the child is killed and then
    // waited for again before returning.
    QProcess process;
    process.start(QStringLiteral(KESTOVA_CLI_PATH), args);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "kestova-cli did not finish";
        return {};
    }
    // Qt's exit code only has meaning after a normal exit, so this check is what makes the
    // exitCode comparisons trustworthy.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    // Both streams are read as UTF-8, so expected text with Cyrillic letters, such as the regular
    // category, compares as characters.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// One table row. The name becomes the test name, args go to the executable, and the other three
// fields must match exactly, including empty streams.
struct CliCase {
    const char* name;
    QStringList args;
    int exitCode;
    QString out;
    QString err;
};

// Lets gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
    *os << c.name;
}

class KestovaCli : public ::testing::TestWithParam<CliCase> {};

TEST_P(KestovaCli, WritesTheContractedOutput) {
    const CliRun run = runCli(GetParam().args);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
}

// The generator turns each row's name into the test suffix, so names must stay unique identifiers.
// The rows show link handling end to end. config-link trims surrounding spaces, drops the base64
// padding in "raw" and percent-decodes the remark. server looks the node up by the full link as
// key, trims and lower-cases " N1 ", and builds the id from scheme, lower-cased host, port and
// node. Without a remark it falls back to "Untitled" and the regular category. A link with no port
// prints "null" and exits 1.
INSTANTIATE_TEST_SUITE_P(
    Links, KestovaCli,
    ::testing::Values(
        CliCase{"ProfileFormatError",
                {"profile", "vless://super-secret@h.com:99999"},
                2,
                "",
                "error: Malformed vless link\n"},
        CliCase{"ProfileUnsupportedScheme",
                {"profile", "https://sub.example.com/x"},
                2,
                "",
                "error: Unsupported link scheme\n"},
        CliCase{"DetectSubscription",
                {"detect", "  HTTPS://sub.example.com"},
                0,
                "subscriptionUrl\n",
                ""},
        CliCase{"DetectShadowsocks", {"detect", "ss://x"}, 0, "shadowsocks\n", ""},
        CliCase{"DetectSocks", {"detect", "socks://h:1"}, 0, "unknown\n", ""},
        CliCase{
            "ConfigLink",
            {"config-link",
             " ss://YWVzLTI1Ni1nY206cGFzcw==@[::1]:8388?plugin=x&a=1#de%3AFrankfurt "},
            0,
            R"({"scheme":"shadowsocks","userInfo":"aes-256-gcm:pass","host":"::1","port":8388,)"
            R"("query":{"plugin":"x","a":"1"},"rawRemark":"de%3AFrankfurt","remark":"de:Frankfurt",)"
            R"("raw":"ss://YWVzLTI1Ni1nY206cGFzcw@[::1]:8388?plugin=x&a=1#de%3AFrankfurt",)"
            R"("format":"ss://aes-256-gcm:pass@[::1]:8388?plugin=x&a=1#de%3AFrankfurt"})"
            "\n",
            ""},
        CliCase{"ConfigLinkWithoutRemark",
                {"config-link", "trojan://pw@h.com:443"},
                0,
                R"({"scheme":"trojan","userInfo":"pw","host":"h.com","port":443,"query":{},)"
                R"("rawRemark":null,"remark":"","raw":"trojan://pw@h.com:443",)"
                R"("format":"trojan://pw@h.com:443"})"
                "\n",
                ""},
        CliCase{"ConfigLinkUnreadable", {"config-link", "trojan://pw@h.com"}, 1, "null\n", ""},
        CliCase{
            "ServerWithNode",
            {"server", "trojan://pw@H.com:443#de:Berlin&VIP",
             R"({"trojan://pw@H.com:443#de:Berlin&VIP":" N1 ","x":3})"},
            0,
            R"({"id":"trojan|h.com|443|n1","node":"n1","countryCode":"de","name":"Berlin",)"
            R"("category":"VIP","host":"H.com","configUrl":"trojan://pw@H.com:443#de:Berlin&VIP",)"
            R"("isRegular":false})"
            "\n",
            ""},
        CliCase{"ServerRegular",
                {"server", "vless://id@h.com:1"},
                0,
                R"({"id":"vless|h.com|1","node":null,"countryCode":"","name":"Untitled",)"
                R"("category":"Обычные","host":"h.com","configUrl":"vless://id@h.com:1",)"
                R"("isRegular":true})"
                "\n",
                ""},
        CliCase{"ServerUnparsable",
                {"server", "vless://secret@h.com"},
                1,
                "null\n",
                "warning: ServerMapper: failed to parse config URL\n"},
        CliCase{"ServerBlankUserInfo", {"server", "vless://  @h.com:1"}, 1, "null\n", ""},
        CliCase{"Rename",
                {"rename", "trojan://pw@h.com:1#de:Old&Streaming", "New Name"},
                0,
                "trojan://pw@h.com:1#de%3ANew%20Name%26Streaming\n",
                ""},
        CliCase{"RenameUnparsable", {"rename", "trojan://pw@h.com", "New"}, 1, "null\n", ""}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// The link has no port and two parameters that cannot be kept. stdout must equal
// XrayProfile::fromLink plus a newline, and each dropped parameter adds one warning line to
// stderr, allowInsecure before flow.
TEST(KestovaCliProfile, WritesTheEncodedDocumentAndReportsDroppedParameters) {
    const QString link = "vless://id@h.com?type=ws&security=tls&flow=x&allowInsecure=1";
    const CliRun run = runCli({"profile", link});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, XrayProfile::fromLink(link) + "\n");
    EXPECT_EQ(
        run.err,
        "warning: allowInsecure=1 ignored for h.com: removed from Xray core, use pcs/vcn\n"
        "warning: flow x dropped for h.com: needs raw transport with tls/reality, got ws/tls\n");
}

// The third argument is the local port. The output must hold a loopback inbound tagged in_probe on
// exactly that port. An unsupported security value exits 2 with the library's error text and
// nothing else.
TEST(KestovaCliProfile, ProbeProfileIsCompactJsonForThePort) {
    const QString link = "trojan://pw@h.com:443";
    const CliRun run = runCli({"probe-profile", link, "20000"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, XrayProfile::probeProfile(link, 20000) + "\n");
    EXPECT_TRUE(run.out.contains(R"("tag":"in_probe","listen":"127.0.0.1","port":20000)"));
    EXPECT_EQ(run.err, "");
    const CliRun rejected = runCli({"probe-profile", "vless://id@h.com?security=xtls", "20000"});
    EXPECT_EQ(rejected.exitCode, 2);
    EXPECT_EQ(rejected.err, "error: Unsupported security\n");
}

// Each invocation is wrong in count or form: no command, an unknown one, missing or extra
// arguments, port 0, 65536 or "12x", or a node JSON that is an array or malformed. Each must exit
// 64, print nothing to stdout and put the usage on stderr.
TEST(KestovaCliUsage, BadInvocationsExit64WithUsageOnStderr) {
    const QList<QStringList> invocations = {{},
                                            {"frobnicate"},
                                            {"profile"},
                                            {"profile", "a", "b"},
                                            {"probe-profile", "trojan://pw@h.com"},
                                            {"probe-profile", "trojan://pw@h.com", "0"},
                                            {"probe-profile", "trojan://pw@h.com", "65536"},
                                            {"probe-profile", "trojan://pw@h.com", "12x"},
                                            {"probe"},
                                            {"probe", "trojan://pw@h.com:1", "x"},
                                            {"rename", "trojan://pw@h.com:1"},
                                            {"server", "trojan://pw@h.com:1", "[1]"},
                                            {"server", "trojan://pw@h.com:1", "{bad"},
                                            {"detect"}};
    // Each failure message carries the joined arguments, so the log names the invocation that went
    // wrong.
    for (const QStringList& args : invocations) {
        const CliRun run = runCli(args);
        EXPECT_EQ(run.exitCode, 64) << args.join(' ').toStdString();
        EXPECT_EQ(run.out, "") << args.join(' ').toStdString();
        EXPECT_TRUE(run.err.contains("Usage: kestova-cli")) << args.join(' ').toStdString();
    }
}

// The help on stdout must name every command with its arguments, both environment variables, the
// exit-code table (including the row for code 3) and the warning format. It must also end with a
// newline.
TEST(KestovaCliUsage, HelpDescribesEveryCommand) {
    const CliRun run = runCli({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* word :
         {"profile LINK", "probe-profile LINK PORT", "detect TEXT", "config-link LINK",
          "server LINK [NODES_JSON]", "rename LINK NAME", "probe LINK", "KESTOVA_RESOURCES_DIR",
          "KESTOVA_CONNECTIVITY_URL", "3   probe printed -1", "64", "warning: <message>"}) {
        EXPECT_TRUE(run.out.contains(word)) << word;
    }
    EXPECT_TRUE(run.out.endsWith('\n'));
}

}  // namespace
}  // namespace kestova
