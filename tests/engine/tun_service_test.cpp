/*
 * Exercises the desktop TUN service controller against an EngineSandbox that imitates the service
 * tools, for both the Windows service tools and systemd control kinds. Each test first installs or
 * removes the service and sets how it behaves. It then builds a TunService from the sandbox
 * options and drives start or stop to the end with runTask. The checks cover the service state,
 * the tun.json the start writes, the recorded tool calls and the log lines. A failed start
 * surfaces as a DesktopTunnelException, caught by test::tunnelFailure, whose failure kind and
 * detail are compared. The last tests call readLogTail directly on a small file to pin down how
 * the tail is cut.
 */
#include <gtest/gtest.h>

#include <QFile>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/tun_service.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::runTask;
using Json = nlohmann::ordered_json;

const QString link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");

// Writes text over path, creating the file; the sandbox reads such files as switches for how its
// tools answer. An ASSERT failure here only returns from this helper, so the calling test goes on.
void touch(const QString& path, const QByteArray& text = "1\n") {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

using test::callsOf;

// ---- start and stop

struct KindCase {
    const char* name;
    ServiceControlKind kind;
    QString tool;     // the tool that drives the service
    int pending = 0;  // queries that still see a start or stop pending
};
// Lets gtest print a parameter by its name when it reports a failing case.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class TunServiceStartAndStop : public testing::TestWithParam<KindCase> {};

// One start then one stop through each control kind. After the start the sandbox reports state 4,
// the state a running service has here. After the stop it reports 1, the stopped state. Exactly
// one start request and one stop request reach the kind's tool.
TEST_P(TunServiceStartAndStop, StartsWithAConfigurationForTheSocksPortAndStopsAgain) {
    EngineSandbox sandbox(GetParam().kind);
    sandbox.installService(1);
    // The sandbox's state queries answer pending for this many calls, so start and stop must keep
    // polling past them rather than take the first answer.
    sandbox.setPendingQueries(GetParam().pending);
    auto tun = sandbox.makeTunService();

    // The first argument is the local SOCKS port the tunnel forwards to; it reappears below as the
    // first outbound's server_port.
    runTask(tun->start(23456, link, {}, true));

    EXPECT_EQ(sandbox.serviceState(), 4);
    const Json config = test::readJson(sandbox.writableDir() + "/tun.json");
    EXPECT_EQ(config["outbounds"][0]["server_port"], 23456);
    // The link's server address becomes a single-address /32 rule sent to the direct outbound, so
    // traffic for the server itself goes past the tunnel.
    EXPECT_EQ(config["route"]["rules"][0],
              Json::parse(R"({"outbound":"direct","ip_cidr":["203.0.113.7/32"]})"));
    // Filtering on " start " with its spaces counts the start request only, not the state queries
    // made around it.
    EXPECT_EQ(callsOf(sandbox, GetParam().tool).filter(" start ").size(), 1);
    // A clean start writes no "[VPN]" line; on a mismatch the whole log is printed.
    EXPECT_TRUE(sandbox.logLines("[VPN]").isEmpty()) << sandbox.log().join('\n').toStdString();
    if (GetParam().kind == ServiceControlKind::systemd) {
        // The unit's output goes to the journal: the service writes its log file itself, and
        // each user's service has a TUN device of its own.
        EXPECT_EQ(config["log"]["output"], (sandbox.writableDir() + "/singbox.log").toStdString());
#ifndef Q_OS_WIN
        // The interface name carries the effective user id, e.g. kvpn-1000 for uid 1000.
        EXPECT_EQ(config["inbounds"][0]["interface_name"], "kvpn-" + std::to_string(::geteuid()));
#endif
        // Every systemctl call must address the per-user template instance and no other unit.
        EXPECT_EQ(callsOf(sandbox, "systemctl").filter(" kestova-vpn@").size(),
                  callsOf(sandbox, "systemctl").size());
    }

    runTask(tun->stop());

    EXPECT_EQ(sandbox.serviceState(), 1);
    // As with the start, only the stop request is counted, not the polling queries that follow it.
    EXPECT_EQ(callsOf(sandbox, GetParam().tool).filter(" stop ").size(), 1);
    if (GetParam().kind == ServiceControlKind::systemd) {
        // A systemd machine must never fall back to the Windows tools.
        EXPECT_TRUE(callsOf(sandbox, "sc").isEmpty());
        EXPECT_TRUE(callsOf(sandbox, "powershell").isEmpty());
    }
}

// Windows tools see two pending answers and systemd one; the tool field selects whether sc or
// systemctl calls are counted.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TunServiceStartAndStop,
    testing::Values(KindCase{"windows_tools", ServiceControlKind::windowsTools, "sc", 2},
                    KindCase{"systemd", ServiceControlKind::systemd, "systemctl", 1}),
    test::CaseName());

struct StartFailureCase {
    const char* name;
    ServiceControlKind kind;
    // Prepares the sandbox and may shorten the engine timings before the TunService is built from
    // them.
    std::function<void(EngineSandbox&, EngineTimings&)> arrange;
    // The DesktopTunnelFailure kind that the failed start must carry.
    DesktopTunnelFailure failure;
    // Checks the detail and the log; the sandbox has the service log and tool calls.
    std::function<void(EngineSandbox&, const DesktopTunnelException&)> check;
};
void PrintTo(const StartFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class StartFailure : public testing::TestWithParam<StartFailureCase> {};

// Each case breaks the start in one way. The start must throw, and its failure kind must match
// before the case's own check runs.
TEST_P(StartFailure, FailsWithItsKindAndTheServiceLog) {
    const StartFailureCase& c = GetParam();
    EngineSandbox sandbox(c.kind);
    sandbox.installService(1);
    auto options = sandbox.options();
    c.arrange(sandbox, options.timings);
    auto tun = sandbox.makeTunService(options);

    // tunnelFailure gives an empty optional when the call returns normally, which the ASSERT below
    // turns into a failure.
    const auto error = test::tunnelFailure([&] { runTask(tun->start(10808, link, {}, true)); });

    ASSERT_TRUE(error) << "start did not fail";
    // On a kind mismatch the full exception text is printed.
    EXPECT_EQ(error->failure(), c.failure) << error->toString().toStdString();
    c.check(sandbox, *error);
}

const auto windowsTools = ServiceControlKind::windowsTools;
const auto systemd = ServiceControlKind::systemd;

// The detail of a failure that reached the service equals the tail of the service's log file as
// test::logTail reads it.
void expectLogTail(EngineSandbox& s, const DesktopTunnelException& e) {
    EXPECT_EQ(e.detail(), test::logTail(s.writableDir() + "/singbox.log"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    testing::Values(
        StartFailureCase{"service_not_installed", windowsTools,
                         [](EngineSandbox& s, EngineTimings&) { s.uninstallService(); },
                         DesktopTunnelFailure::serviceNotInstalled,
                         [](EngineSandbox& s, const DesktopTunnelException& e) {
                             // Nothing was started, so there is no detail at all: nullopt rather
                             // than an empty string. The missing service is noticed before any
                             // config file is written.
                             EXPECT_EQ(e.detail(), std::nullopt);
                             EXPECT_EQ(s.log(), QStringList({"[VPN] service KestovaVPNService "
                                                             "is not registered"}));
                             EXPECT_FALSE(QFile::exists(s.writableDir() + "/tun.json"));
                             EXPECT_TRUE(s.toolCalls().filter(" start ").isEmpty());
                         }},
        StartFailureCase{"unit_not_installed", systemd,
                         [](EngineSandbox& s, EngineTimings&) { s.uninstallService(); },
                         DesktopTunnelFailure::serviceNotInstalled,
                         [](EngineSandbox& s, const DesktopTunnelException&) {
                             // Exactly one line names the missing per-user unit.
                             EXPECT_EQ(s.logLines("[VPN] service kestova-vpn@").size(), 1);
                             EXPECT_FALSE(QFile::exists(s.writableDir() + "/tun.json"));
                         }},
        StartFailureCase{
            "service_start_fails", windowsTools,
            [](EngineSandbox& s, EngineTimings& timings) {
                timings.serviceStartWait = 300ms;  // a stopped service is waited for to the end
                s.setServiceMode("fail");
            },
            DesktopTunnelFailure::serviceStartFailed,
            [](EngineSandbox& s, const DesktopTunnelException& e) {
                expectLogTail(s, e);
                // The service's fatal line appears in the exception detail and, with its prefix,
                // in the engine log too.
                EXPECT_TRUE(e.detail()->contains("FATAL[0000] start service"));
                // state=1 is the stopped state the failed service fell back to.
                EXPECT_TRUE(s.log().contains("[VPN] service did not reach RUNNING (state=1)"));
                EXPECT_FALSE(s.logLines("[sing-box] FATAL[0000] start service").isEmpty());
            }},
        StartFailureCase{"unit_start_fails", systemd,
                         [](EngineSandbox& s, EngineTimings& timings) {
                             timings.serviceStartWait = 300ms;
                             s.setServiceMode("fail");
                         },
                         DesktopTunnelFailure::serviceStartFailed, expectLogTail},
        StartFailureCase{"service_start_refused", windowsTools,
                         [](EngineSandbox& s, EngineTimings& timings) {
                             timings.serviceStartWait = 300ms;
                             s.setServiceMode("refuse");
                         },
                         DesktopTunnelFailure::serviceStartFailed,
                         [](EngineSandbox& s, const DesktopTunnelException& e) {
                             // The refused start is logged once, with sc's exit status and its
                             // output.
                             const QStringList exit =
                                 s.logLines("[VPN] sc start KestovaVPNService exit=");
                             ASSERT_EQ(exit.size(), 1);
                             EXPECT_TRUE(exit[0].contains("[SC] StartService FAILED 1053:"))
                                 << exit[0].toStdString();
                             // sc's refusal text is carried in the detail as well.
                             EXPECT_TRUE(e.detail()->contains("refused by the stand-in"));
                         }},
        StartFailureCase{"service_stays_start_pending", windowsTools,
                         [](EngineSandbox& s, EngineTimings& timings) {
                             // The service stays in state 2, so the 200 ms wait runs out while the
                             // state is still 2.
                             s.setServiceMode("hang");
                             timings.serviceStartWait = 200ms;
                         },
                         DesktopTunnelFailure::serviceStartFailed,
                         [](EngineSandbox& s, const DesktopTunnelException&) {
                             EXPECT_TRUE(
                                 s.log().contains("[VPN] service did not reach RUNNING (state=2)"));
                             // Giving up leaves the service where it was; the start does not stop
                             // it.
                             EXPECT_EQ(s.serviceState(), 2);
                         }},
        StartFailureCase{"service_exits_after_start", windowsTools,
                         [](EngineSandbox& s, EngineTimings&) { s.setServiceMode("exit"); },
                         DesktopTunnelFailure::serviceExited,
                         [](EngineSandbox& s, const DesktopTunnelException& e) {
                             expectLogTail(s, e);
                             EXPECT_TRUE(e.detail()->endsWith(
                                 "FATAL[0002] sing-box exited: service stopped unexpectedly"));
                         }},
        StartFailureCase{"unit_exits_after_start", systemd,
                         [](EngineSandbox& s, EngineTimings&) { s.setServiceMode("exit"); },
                         DesktopTunnelFailure::serviceExited, expectLogTail}),
    test::CaseName());

// Machines where systemd cannot be reached. Start and stop must both return without waiting out
// any timing, and the start must report serviceNotInstalled.
TEST(TunServiceWithoutSystemd, StartAndStopEndAtOnceAndTheStartReportsNotInstalled) {
    struct Machine {
        const char* name;
        std::function<void(EngineSandbox&, EngineOptions&)> arrange;
    };
    const Machine machines[] = {
        {"container",
         [](EngineSandbox& s, EngineOptions&) {
             // The sandbox's systemctl prints this text and fails, as in a container not booted
             // with systemd.
             touch(s.writableDir() + "/systemctl-offline",
                   "System has not been booted with systemd as init system (PID 1). Can't "
                   "operate.\nFailed to connect to bus: Host is down\n");
         }},
        {"no_systemctl",
         [](EngineSandbox& s, EngineOptions& o) {
             // Points the tool at a path that does not exist, so systemctl cannot be launched at
             // all.
             o.tools.systemctl = s.writableDir() + "/no-such-systemctl";
         }},
    };
    for (const Machine& machine : machines) {
        SCOPED_TRACE(machine.name);
        EngineSandbox sandbox(ServiceControlKind::systemd);
        sandbox.installService(1);
        auto options = sandbox.options();
        // The product's waits: nothing here may wait for them.
        options.timings = EngineTimings{};
        machine.arrange(sandbox, options);
        auto tun = sandbox.makeTunService(options);

        // The start fails, and the stop is still run afterwards on the same service object.
        const auto error = test::tunnelFailure([&] { runTask(tun->start(10808, link, {}, true)); });
        runTask(tun->stop());

        ASSERT_TRUE(error);
        EXPECT_EQ(error->failure(), DesktopTunnelFailure::serviceNotInstalled);
        // One query for the start and one for the stop, and no start or stop request.
        EXPECT_LE(callsOf(sandbox, "systemctl").size(), 2);
        EXPECT_TRUE(callsOf(sandbox, "systemctl").filter(" start ").isEmpty());
        // Only one line names the unit, even though neither call reached it.
        EXPECT_EQ(sandbox.logLines("[VPN] service kestova-vpn@").size(), 1);
        const QStringList reasons = sandbox.logLines("[VPN] systemd is not reachable: ") +
                                    sandbox.logLines("[VPN] systemctl show failed: ");
        // Two reasons are logged, one for the start and one for the stop, whichever way systemd
        // was missed.
        EXPECT_EQ(reasons.size(), 2) << sandbox.log().join('\n').toStdString();
        EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/tun.json"));
    }
}

// When neither sc nor PowerShell output can be parsed, the start falls back to sc start's exit
// status. An already-running answer then counts as success.
TEST(TunServiceStart, AStartAnsweredAlreadyRunningWithAnUnreadableStateIsTrusted) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    // sc's query output becomes unparseable and the PowerShell query prints garbage, leaving no
    // readable state.
    sandbox.setGarbledScOutput(true);
    touch(sandbox.writableDir() + "/powershell-mode", "garbage\n");
    // Makes sc start answer with this exit code.
    touch(sandbox.writableDir() + "/start-answer", "1056\n");
    auto options = sandbox.options();
    // With no readable state the waits run to their ends.
    options.timings.serviceStopWait = 50ms;
    options.timings.serviceStartWait = 50ms;
    auto tun = sandbox.makeTunService(options);

    // nullopt for the link starts the service without writing a config.
    runTask(tun->start(10808, std::nullopt, {}, true));

#ifdef Q_OS_WIN
    const int alreadyRunning = 1056;
#else
    // Only the low byte survives: 1056 is 0x420, so the status seen is 0x20, i.e. 32.
    const int alreadyRunning = 1056 & 0xff;  // what an exit status carries outside Windows
#endif
    EXPECT_TRUE(sandbox.log().contains(
        QStringLiteral("[VPN] service state unreadable; trusting sc start exit=%1")
            .arg(alreadyRunning)))
        << sandbox.log().join('\n').toStdString();
    // The status was trusted, so it is not logged as a failed sc start.
    EXPECT_TRUE(sandbox.logLines("[VPN] sc start KestovaVPNService exit=").isEmpty());
    // Without a share link "tun.json" is left alone.
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/tun.json"));
}

// The state is unreadable here too, but a refused start is not trusted. With state null the start
// fails.
TEST(TunServiceStart, AStartRefusedWithAnUnreadableStateFails) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    sandbox.setServiceMode("refuse");
    sandbox.setGarbledScOutput(true);
    touch(sandbox.writableDir() + "/powershell-mode", "garbage\n");
    auto options = sandbox.options();
    options.timings.serviceStopWait = 50ms;
    options.timings.serviceStartWait = 50ms;
    auto tun = sandbox.makeTunService(options);

    const auto error = test::tunnelFailure([&] { runTask(tun->start(1, std::nullopt, {}, true)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::serviceStartFailed);
    EXPECT_TRUE(sandbox.log().contains("[VPN] service did not reach RUNNING (state=null)"));
}

// sc cannot be launched, so both the stop that precedes every start and the start itself fail.
// Each is logged once.
TEST(TunServiceStart, AScThatCannotRunFailsTheStart) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.tools.sc = sandbox.writableDir() + "/no-such-sc";
    options.timings.serviceStopWait = 50ms;
    auto tun = sandbox.makeTunService(options);

    const auto error = test::tunnelFailure([&] { runTask(tun->start(1, link, {}, true)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::serviceStartFailed);
    // The detail is present but empty, unlike the nullopt of an uninstalled service: the start was
    // attempted, and the tail read back nothing.
    EXPECT_EQ(error->detail(), std::optional<QString>(QString()));
    EXPECT_EQ(sandbox.logLines("[VPN] sc start failed: ").size(), 1);
    EXPECT_EQ(sandbox.logLines("[VPN] sc stop failed: ").size(), 1);
}

// A service already running (state 4) is stopped first; the start request must come after the stop
// in the recorded calls.
TEST(TunServiceStart, ARunningServiceIsStoppedBeforeItStartsAgain) {
    EngineSandbox sandbox;
    sandbox.installService(4);
    auto tun = sandbox.makeTunService();

    runTask(tun->start(10808, link, {}, true));

    EXPECT_EQ(sandbox.serviceState(), 4);
    const QStringList calls = sandbox.toolCalls();
    const auto stop = calls.indexOf("sc stop KestovaVPNService");
    const auto start = calls.indexOf("sc start KestovaVPNService");
    ASSERT_GE(stop, 0);
    EXPECT_GT(start, stop);
}

// Stopping a running unit sends one non-blocking stop. Stopping a stopped or uninstalled one only
// queries it, sends no stop and logs nothing.
TEST(TunServiceStop, StopsARunningServiceAndOnlyQueriesAStoppedOrMissingOne) {
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.installService(4);
    auto tun = sandbox.makeTunService();

    runTask(tun->stop());
    EXPECT_EQ(sandbox.serviceState(), 1);
    EXPECT_EQ(sandbox.toolCalls().filter(" stop --no-block kestova-vpn@").size(), 1);

    runTask(tun->stop());
    sandbox.uninstallService();
    runTask(tun->stop());
    EXPECT_EQ(sandbox.toolCalls().filter(" stop ").size(), 1);
    EXPECT_TRUE(sandbox.log().isEmpty()) << sandbox.log().join('\n').toStdString();
}

// Reading the tail logs each line with the service's prefix and returns the lines joined with
// '\n'.
TEST(TailSingboxLog, LogsAndJoinsTheLastFifteenLines) {
    EngineSandbox sandbox;
    auto tun = sandbox.makeTunService();
    // With no log file the tail is an empty string and nothing is logged.
    EXPECT_EQ(runTask(tun->_tailSingboxLog()), QString());
    EXPECT_TRUE(sandbox.log().isEmpty());

    QByteArray text;
    for (int i = 1; i <= 20; ++i) text += "line " + QByteArray::number(i) + "\r\n";
    touch(sandbox.writableDir() + "/singbox.log", text + QByteArray("ü end"));
    QStringList expected;
    for (int i = 7; i <= 20; ++i) expected << QStringLiteral("line %1").arg(i);
    expected << QString::fromUtf8("ü end");

    EXPECT_EQ(runTask(tun->_tailSingboxLog()), expected.join('\n'));
    QStringList logged;
    for (const QString& line : expected) logged << "[sing-box] " + line;
    EXPECT_EQ(sandbox.log(), logged);
}

// The service log keeps earlier runs' output; a failed start must show only what was written after
// that start began.
TEST(TailSingboxLog, AFailedStartShowsOnlyThatStartsOutput) {
    for (const auto kind : {ServiceControlKind::windowsTools, ServiceControlKind::systemd}) {
        SCOPED_TRACE(int(kind));
        EngineSandbox sandbox(kind);
        sandbox.installService(1);
        sandbox.setServiceMode("fail");
        // Earlier sessions' output, far more than the tail that is read.
        QByteArray old;
        // 50000 lines, far more than the tail reads, so a tail taken from the file's end with no
        // start mark would consist of them.
        for (int i = 0; i < 50000; ++i)
            old += "INFO[0000] an earlier session " + QByteArray::number(i) + "\n";
        touch(sandbox.writableDir() + "/singbox.log", old);
        auto options = sandbox.options();
        options.timings.serviceStartWait = 300ms;
        auto tun = sandbox.makeTunService(options);

        const auto error = test::tunnelFailure([&] { runTask(tun->start(10808, link, {}, true)); });

        ASSERT_TRUE(error);
        ASSERT_EQ(error->failure(), DesktopTunnelFailure::serviceStartFailed);
        ASSERT_TRUE(error->detail());
        EXPECT_FALSE(error->detail()->isEmpty());
        EXPECT_FALSE(error->detail()->contains("an earlier session"))
            << error->detail()->toStdString();
        EXPECT_TRUE(error->detail()->contains("FATAL[0000] start service"));
        EXPECT_TRUE(sandbox.logLines("[sing-box] INFO[0000] an earlier session").isEmpty());
    }
}

// readLogTail(path, from, count, maxBytes) returns at most count lines written after byte offset
// from. It reads no more than maxBytes from the end.
TEST(TailSingboxLog, ReadsTheLastLinesFromTheEndOnly) {
    EngineSandbox sandbox;
    const QString path = sandbox.writableDir() + "/singbox.log";
    touch(path, "first\nsecond\r\nthird\nfourth");
    struct Case {
        qint64 from;
        int count;
        qint64 maxBytes;
        QStringList lines;
    };
    // Offsets: "first\n" takes bytes 0–5 and "second\r\n" bytes 6–13, so mark 14 starts at
    // "third". The file is 26 bytes, so the last 10 are "ird\nfourth", and the cut "ird" is
    // dropped.
    const Case cases[] = {
        {0, 15, 1024, {"first", "second", "third", "fourth"}},
        {0, 2, 1024, {"third", "fourth"}},
        // From a mark on: only what came after it.
        {14, 15, 1024, {"third", "fourth"}},
        // A mark beyond the end: the file was started anew.
        {1000, 15, 1024, {"first", "second", "third", "fourth"}},
        // Only the last bytes are read; a line cut at their start is dropped.
        {0, 15, 10, {"fourth"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TunService::readLogTail(path, c.from, c.count, c.maxBytes), c.lines)
            << c.from << " " << c.count << " " << c.maxBytes;
    }
    // A missing file gives nullopt, not an empty list.
    EXPECT_EQ(TunService::readLogTail(path + ".missing", 0, 15, 1024), std::nullopt);
}

}  // namespace
}  // namespace kestova
