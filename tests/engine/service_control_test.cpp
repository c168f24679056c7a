/*
 * Tests how the desktop engine reads the state of the VPN service on Windows and with systemd.
 * parseWinServiceState reads sc query text, parseSystemdServiceState reads systemctl show output,
 * systemdEscapePath and unitFor escape names as systemd-escape does, and the control classes run
 * the tools from EngineSandbox with a time limit and a log callback. States use the Windows
 * numbering (1 stopped, 2 start pending, 3 stop pending, 4 running, 7 paused), with -1 for not
 * installed and nullopt for an answer that cannot be read. The Windows control runs sc first and
 * turns to powershell when sc's output cannot be read.
 */
#include <gtest/gtest.h>

#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/service_control.h"

namespace kestova {
namespace {

using test::EngineSandbox;
using test::runTask;

// state is the expected result: a state number, -1, or nullopt when nothing can be read.
struct ParseCase {
    const char* name;
    const char* text;
    std::optional<int> state;
};
void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.name;
}

class ScQueryParsing : public testing::TestWithParam<ParseCase> {};

// The TYPE line's "10 WIN32_OWN_PROCESS" is passed over because that word is not a state name, so
// the running block gives 4. Only upper-case names count, a line break may separate number and
// name, the first match wins ("1 STOPPED then 4 RUNNING" gives 1), and localized or empty text
// gives nullopt.
TEST_P(ScQueryParsing, ReadsTheFirstNumberedStateName) {
    EXPECT_EQ(parseWinServiceState(QString::fromUtf8(GetParam().text)), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScQueryParsing,
    testing::Values(ParseCase{"running_block",
                              "SERVICE_NAME: KestovaVPNService\r\n        TYPE               : 10  "
                              "WIN32_OWN_PROCESS\r\n        STATE              : 4  RUNNING\r\n",
                              4},
                    ParseCase{"start_pending", "STATE : 2  START_PENDING", 2},
                    ParseCase{"stop_pending_over_line_break", "STATE : 3\r\n  STOP_PENDING", 3},
                    ParseCase{"first_match_wins", "1 STOPPED then 4 RUNNING", 1},
                    ParseCase{"paused", "7  PAUSED", 7},
                    ParseCase{"lower_case_is_not_a_state", "STATE : 4  running", std::nullopt},
                    ParseCase{"localized_output", "СОСТОЯНИЕ : 4 ", std::nullopt},
                    ParseCase{"empty", "", std::nullopt}),
    test::CaseName());

class SystemdShowParsing : public testing::TestWithParam<ParseCase> {};

// LoadState=not-found gives -1. activating maps to 2, active to 4, deactivating to 3, and both
// failed and inactive to 1. Line order does not matter, and an unknown ActiveState or empty text
// gives nullopt.
TEST_P(SystemdShowParsing, MapsLoadAndActiveStateToServiceStates) {
    EXPECT_EQ(parseSystemdServiceState(QString::fromUtf8(GetParam().text)), GetParam().state);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SystemdShowParsing,
    testing::Values(
        ParseCase{"not_found", "LoadState=not-found\nActiveState=inactive\n", -1},
        ParseCase{"active", "LoadState=loaded\nActiveState=active\n", 4},
        ParseCase{"order_does_not_matter", "ActiveState=activating\nLoadState=loaded", 2},
        ParseCase{"deactivating", "LoadState=loaded\nActiveState=deactivating", 3},
        ParseCase{"failed_is_stopped", "LoadState=loaded\nActiveState=failed", 1},
        ParseCase{"inactive", "LoadState=loaded\nActiveState=inactive", 1},
        ParseCase{"unknown_state", "LoadState=loaded\nActiveState=maintenance", std::nullopt},
        ParseCase{"nothing", "", std::nullopt}),
    test::CaseName());

// Leading, trailing and doubled slashes are dropped and the remaining slashes become '-'. A
// literal '-', a space, a leading '.' and each UTF-8 byte outside ASCII become \xNN, for example
// "ü" as \xc3\xbc. A '.' elsewhere stays, and "/" alone becomes "-".
TEST(SystemdEscapePath, MatchesSystemdEscape) {
    // Expected values as printed by "systemd-escape --path".
    EXPECT_EQ(systemdEscapePath("/home/u/.local/share/Kestova VPS"),
              "home-u-.local-share-Kestova\\x20VPS");
    EXPECT_EQ(systemdEscapePath(QString::fromUtf8("/tmp/a-b/.x/ü")), "tmp-a\\x2db-.x-\\xc3\\xbc");
    EXPECT_EQ(systemdEscapePath("/.hidden//x/"), "\\x2ehidden-x");
    EXPECT_EQ(systemdEscapePath("/"), "-");
}

// The user name is escaped without the path rules: '/' becomes '-', a leading '.' and a '-' are
// escaped, and the result is wrapped as kestova-vpn@<name>.service.
TEST(SystemdUnitFor, NamesTheUsersInstanceAsSystemdEscapeDoes) {
    // Expected values as printed by "systemd-escape".
    EXPECT_EQ(SystemdServiceControl::unitFor("alice"), "kestova-vpn@alice.service");
    EXPECT_EQ(SystemdServiceControl::unitFor("john-doe"), "kestova-vpn@john\\x2ddoe.service");
    EXPECT_EQ(SystemdServiceControl::unitFor(".x/y"), "kestova-vpn@\\x2ex-y.service");
    EXPECT_EQ(SystemdServiceControl::unitFor(QString::fromUtf8("ü")),
              "kestova-vpn@\\xc3\\xbc.service");
}

// What one query through the stand-in tools answers, and which tools it ran.
struct QueryCase {
    const char* name;
    ServiceControlKind kind;
    std::function<void(EngineSandbox&)> arrange;
    std::optional<int> state;
    // Only the program name of each recorded call is compared, not its arguments.
    QStringList tools;  // first word of every call, in order
    QString logPrefix;  // a log line expected, or empty for none
};
void PrintTo(const QueryCase& c, std::ostream* os) {
    *os << c.name;
}

class ServiceStateQuery : public testing::TestWithParam<QueryCase> {};

// Each case gets its own sandbox of its kind, prepared by arrange. The case must give the expected
// state, run exactly the listed tools in order, and log either nothing or one line starting with
// logPrefix.
TEST_P(ServiceStateQuery, AnswersFromTheToolsOutput) {
    const QueryCase& c = GetParam();
    EngineSandbox sandbox(c.kind);
    c.arrange(sandbox);
    QStringList log;
    const auto options = sandbox.options();
    auto control = makeServiceControl(
        c.kind, options.tools, "alice", [&](const QString& line) { log << line; },
        options.timings.toolLimit);

    EXPECT_EQ(runTask(control->queryState()), c.state);

    QStringList tools;
    // section(' ', 0, 0) keeps the text before the first space, that is, the tool's name.
    for (const QString& call : sandbox.toolCalls()) tools << call.section(' ', 0, 0);
    EXPECT_EQ(tools, c.tools);
    if (c.logPrefix.isEmpty()) {
        EXPECT_TRUE(log.isEmpty()) << log.join('\n').toStdString();
    } else {
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(c.logPrefix)) << log[0].toStdString();
    }
}

const auto windows = ServiceControlKind::windowsTools;
const auto systemd = ServiceControlKind::systemd;

// A systemctl that answers every call with this complaint and exit code 1.
std::function<void(EngineSandbox&)> offline(const char* complaint) {
    // The service is installed as running (4), so a -1 answer can only come from reading the
    // complaint.
    return [complaint](EngineSandbox& s) {
        s.installService(4);
        QFile f(s.writableDir() + "/systemctl-offline");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(complaint);
    };
}

// Exit code 1060 from sc gives -1 (not installed). Unreadable sc output makes powershell answer
// instead. Complaints about a missing bus or a systemd that is not init give -1 with one log line,
// and other systemctl failures give nullopt without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServiceStateQuery,
    testing::Values(
        QueryCase{
            "sc_running", windows, [](EngineSandbox& s) { s.installService(4); }, 4, {"sc"}, {}},
        QueryCase{"sc_not_installed_exit_1060", windows, [](EngineSandbox&) {}, -1, {"sc"}, {}},
        QueryCase{"sc_unreadable_falls_back_to_powershell",
                  windows,
                  [](EngineSandbox& s) {
                      // With the service stopped and sc unreadable, the answer 1 can only come
                      // from powershell.
                      s.installService(1);
                      s.setGarbledScOutput(true);
                  },
                  1,
                  {"sc", "powershell"},
                  {}},
        QueryCase{"powershell_not_a_number",
                  windows,
                  [](EngineSandbox& s) {
                      s.installService(4);
                      s.setGarbledScOutput(true);
                      // powershell then prints a non-number; the result is nullopt and nothing is
                      // logged, so an unreadable answer is not reported as a failed tool.
                      QFile f(s.writableDir() + "/powershell-mode");
                      f.open(QIODevice::WriteOnly);
                      f.write("garbage\n");
                  },
                  std::nullopt,
                  {"sc", "powershell"},
                  {}},
        QueryCase{"systemctl_active",
                  systemd,
                  [](EngineSandbox& s) { s.installService(4); },
                  4,
                  {"systemctl"},
                  {}},
        QueryCase{"systemctl_not_found", systemd, [](EngineSandbox&) {}, -1, {"systemctl"}, {}},
        // Machines without a running systemd answer every call at once with a complaint; the
        // unit counts as not installed, with the complaint logged.
        QueryCase{"container_without_systemd",
                  systemd,
                  offline("System has not been booted with systemd as init system (PID 1). "
                          "Can't operate.\nFailed to connect to bus: Host is down\n"),
                  -1,
                  {"systemctl"},
                  "[VPN] systemd is not reachable: System has not been booted with systemd"},
        QueryCase{"no_system_bus",
                  systemd,
                  offline("Failed to connect to bus: No such file or directory\n"),
                  -1,
                  {"systemctl"},
                  "[VPN] systemd is not reachable: Failed to connect to bus: No such file"},
        QueryCase{"no_system_scope_bus",
                  systemd,
                  offline("Failed to connect to system scope bus via local transport: No such "
                          "file or directory\n"),
                  -1,
                  {"systemctl"},
                  "[VPN] systemd is not reachable: Failed to connect to system scope bus"},
        // Any other failure is only unreadable: it may pass.
        QueryCase{"other_failure_is_unreadable",
                  systemd,
                  offline("Failed to get properties: Access denied\n"),
                  std::nullopt,
                  {"systemctl"},
                  {}}),
    test::CaseName());

// Each control gets the tools as changed so far, so noSc is missing powershell as well; only the
// sc failure may be logged for it. A tool that cannot be started gives nullopt on Windows.
TEST(ServiceStateQuery, ToolsThatCannotRunAreLoggedAndGiveNoState) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    sandbox.setGarbledScOutput(true);
    auto tools = sandbox.options().tools;
    QStringList log;
    const auto logTo = [&](const QString& line) { log << line; };

    tools.powershell = sandbox.writableDir() + "/no-such-powershell";
    WindowsServiceControl noPowerShell(tools, logTo, std::chrono::seconds(5));
    EXPECT_EQ(runTask(noPowerShell.queryState()), std::nullopt);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] Get-Service failed: ")) << log[0].toStdString();

    log.clear();
    tools.sc = sandbox.writableDir() + "/no-such-sc";
    WindowsServiceControl noSc(tools, logTo, std::chrono::seconds(5));
    EXPECT_EQ(runTask(noSc.queryState()), std::nullopt);
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] sc query failed: ")) << log[0].toStdString();

    // Without systemctl there is no systemd: nothing to start, nothing to wait for.
    for (const QString& missing : {sandbox.writableDir() + "/no-such-systemctl",
                                   QStringLiteral("kestova-no-such-systemctl")}) {
        log.clear();
        tools.systemctl = missing;
        SystemdServiceControl noSystemctl(tools, "alice", logTo, std::chrono::seconds(5));
        EXPECT_EQ(runTask(noSystemctl.queryState()), -1);
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith("[VPN] systemctl show failed: ")) << log[0].toStdString();
    }
}

// The sc-hang file keeps sc from ending; the 200 ms limit ends it, the query gives nullopt, and
// the log names the limit in milliseconds.
TEST(ServiceStateQuery, AToolThatHangsIsKilledAtItsLimit) {
    EngineSandbox sandbox;
    sandbox.installService(4);
    QFile hang(sandbox.writableDir() + "/sc-hang");
    ASSERT_TRUE(hang.open(QIODevice::WriteOnly));
    hang.close();
    QStringList log;
    WindowsServiceControl control(
        sandbox.options().tools, [&](const QString& l) { log << l; },
        std::chrono::milliseconds(200));

    EXPECT_EQ(runTask(control.queryState()), std::nullopt);
    EXPECT_EQ(log, QStringList({"[VPN] sc query failed: did not end within 200 ms"}));
}

}  // namespace
}  // namespace kestova
