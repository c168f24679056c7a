/*
 * Tests the runner that writes a profile to config.json and runs the core process on it, inside an
 * EngineSandbox whose core program imitates the real one. The first tests call the port helpers
 * directly: _rewritePorts swaps the default SOCKS and API ports in the profile's JSON, and
 * _pickFreePort replaces a busy port. The rest start a core with start, which answers true once
 * the SOCKS port takes connections, and end it with _stopXRay, checking tool calls, running cores
 * and log lines under both control kinds. The last tests cover which processes the forced kill may
 * end and the job assignment through the desktop plugin host.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include "engine/desktop_plugin_host.h"
#include "engine/engine_test_util.h"
#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/link_prober.h"
#include "tunnel_desktop/xray_core_runner.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::readAll;
using test::readJson;
using test::runTask;
using test::waitUntil;
using Json = nlohmann::ordered_json;

// Shared loopback share link and its profile from the test utilities.
const QString& link = test::loopbackLink;
const auto profile = test::loopbackProfile;

using test::callsOf;

// ---- ports

struct RewriteCase {
    const char* name;
    const char* text;
    // The API and SOCKS ports to put in place of the defaults 10085 and 10808.
    int api;
    int socks;
    const char* expected;
};
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RewritePorts : public testing::TestWithParam<RewriteCase> {};

// Only JSON numbers equal to a default port change; strings, negative numbers, member order and
// layout stay. When both ports are the defaults, the text comes back exactly as given, even if it
// is not JSON.
TEST_P(RewritePorts, ReplacesNumbersOnlyAndKeepsTheTextForTheDefaults) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(XrayCoreRunner::_rewritePorts(QString::fromUtf8(c.text), c.api, c.socks),
              QString::fromUtf8(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RewritePorts,
    testing::Values(
        RewriteCase{"defaults_keep_the_text", "{ \"port\" :10808,\n \"x\": 10085 }", 10085, 10808,
                    "{ \"port\" :10808,\n \"x\": 10085 }"},
        RewriteCase{"defaults_keep_invalid_text", "not json 10808", 10085, 10808, "not json 10808"},
        RewriteCase{
            "socks_everywhere_texts_untouched",
            R"({"inbounds":[{"port":10808,"tag":"in_proxy"}],"a":{"b":[[10808]]},"t":"10808","api":10085})",
            10085, 20000,
            R"({"inbounds":[{"port":20000,"tag":"in_proxy"}],"a":{"b":[[20000]]},"t":"10808","api":10085})"},
        RewriteCase{
            "api_port_in_an_outbound_too",
            R"({"outbounds":[{"settings":{"port":10085}}],"inbounds":[{"port":10085},{"port":10808}]})",
            30000, 10808,
            R"({"outbounds":[{"settings":{"port":30000}}],"inbounds":[{"port":30000},{"port":10808}]})"},
        RewriteCase{"member_order_and_other_values_kept",
                    R"({"z":1,"a":true,"m":null,"n":-10808,"f":1.5,"s":"ü"})", 1, 2,
                    R"({"z":1,"a":true,"m":null,"n":-10808,"f":1.5,"s":"ü"})"},
        RewriteCase{"invalid_json_unchanged", "{\"port\": 10808,", 10085, 20000,
                    "{\"port\": 10808,"}),
    test::CaseName());

// A port held by a listening QTcpServer is replaced by a different positive one and logged. Once
// freed, the same port comes back unchanged and nothing is logged.
TEST(PickFreePort, AFreePortIsKeptAndABusyOneReplacedWithALogLine) {
    EngineSandbox sandbox;
    auto runner = sandbox.makeCoreRunner();
    QTcpServer holder;
    // Port 0 lets the system choose a free port, which then counts as busy while it is held.
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int busy = holder.serverPort();

    const int replacement = runner->_pickFreePort(busy);
    EXPECT_NE(replacement, busy);
    EXPECT_GT(replacement, 0);
    EXPECT_EQ(sandbox.log(), QStringList({QStringLiteral("[VPN] port %1 is busy, using %2 instead")
                                              .arg(busy)
                                              .arg(replacement)}));
    holder.close();
    // Empties the sandbox log so the next check sees only what the second call writes.
    sandbox.log().clear();
    EXPECT_EQ(runner->_pickFreePort(busy), busy);
    EXPECT_TRUE(sandbox.log().isEmpty());
}

// ---- start and stop

struct KindCase {
    const char* name;
    ServiceControlKind kind;
};
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

// Both control kinds, shared by the parameterized suites below.
const auto kinds = testing::Values(KindCase{"windows_tools", ServiceControlKind::windowsTools},
                                   KindCase{"systemd", ServiceControlKind::systemd});

class CoreRunnerStartAndStop : public testing::TestWithParam<KindCase> {};

// Happy path: with the default ports free, the core runs on them and is bound to the plugin host.
// Its error output reaches the log, and stopping it ends the process.
TEST_P(CoreRunnerStartAndStop, RunsTheCoreOnTheProfilesPortsAndKillsIt) {
    // Takes the lock guarding the default ports 10808 and 10085 while this test relies on them.
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
    if (!test::DefaultPortsLock::portsFree()) GTEST_SKIP() << "another program uses 10808/10085";
    EngineSandbox sandbox(GetParam().kind);
    test::DesktopPluginHost host;
    auto runner = sandbox.makeCoreRunner();
    // Even before any start, socksPort answers the default 10808.
    EXPECT_EQ(runner->socksPort(), 10808);
    EXPECT_FALSE(runner->hasCoreProcess());

    EXPECT_TRUE(runTask(runner->start(profile())));

    EXPECT_EQ(runner->socksPort(), 10808);
    EXPECT_TRUE(runner->hasCoreProcess());
    // With the profile's own ports free the profile goes to the core unchanged.
    const QString config = sandbox.writableDir() + "/config.json";
    EXPECT_EQ(readAll(config), profile().toUtf8());
    const auto starts = sandbox.coreStarts();
    ASSERT_EQ(starts.size(), 1);
    // The core runs as "run -c <config>" from the writable folder. Canonical paths are compared so
    // that a linked folder still matches.
    EXPECT_EQ(starts[0].arguments, QStringList({"run", "-c", config}));
    EXPECT_EQ(QFileInfo(starts[0].workingDirectory).canonicalFilePath(),
              QFileInfo(sandbox.writableDir()).canonicalFilePath());

    // Bound to the host through the real desktop plugin.
    const QList<qint64> cores = sandbox.runningCores();
    ASSERT_EQ(cores.size(), 1);
    // The plugin host received exactly the PIDs of the running cores, and no assignPidToJob
    // failure was logged.
    EXPECT_EQ(host.assignedPids(), cores);
    EXPECT_TRUE(sandbox.logLines("[VPN] assignPidToJob").isEmpty())
        << sandbox.log().join('\n').toStdString();
    // The core's error output reaches the log line by line.
    EXPECT_TRUE(waitUntil([&] {
        return sandbox.log().contains(
            "[xray] Xray 26.10.29 (Kestova stand-in) Custom (go1.22 linux/amd64)");
    }));
    EXPECT_TRUE(sandbox.log().contains("[xray] [Warning] core: Xray 26.10.29 started"));
    // Starting runs no helper tool on either kind.
    EXPECT_TRUE(sandbox.toolCalls().isEmpty());

    runTask(runner->_stopXRay());

    EXPECT_FALSE(runner->hasCoreProcess());
    // The port is kept after the stop.
    EXPECT_EQ(runner->socksPort(), 10808);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    if (GetParam().kind == ServiceControlKind::windowsTools) {
        // With Windows tools, the stop kills the core's process tree by PID and then any remaining
        // process by image name.
        EXPECT_EQ(callsOf(sandbox, "taskkill"),
                  QStringList({QStringLiteral("taskkill /PID %1 /F /T").arg(cores[0]),
                               "taskkill /IM xray.exe /F"}));
    } else {
        // On systemd the core is ended without any external tool.
        EXPECT_TRUE(sandbox.toolCalls().isEmpty());
    }
    // The profile stays on disk until the next connection.
    EXPECT_TRUE(QFile::exists(config));

    // Without a core, stopping runs nothing.
    const QStringList callsBefore = sandbox.toolCalls();
    // hasCoreProcess is now false, so a second stop must run no tool.
    runTask(runner->_stopXRay());
    EXPECT_EQ(sandbox.toolCalls(), callsBefore);
}

INSTANTIATE_TEST_SUITE_P(Kinds, CoreRunnerStartAndStop, kinds, test::CaseName());

// With 10808 taken, the runner picks another SOCKS port, logs the swap and writes that port into
// the profile's first inbound.
TEST(CoreRunnerStart, ABusySocksPortIsReplacedEverywhereInTheProfile) {
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
    QTcpServer occupant;
    if (!occupant.listen(QHostAddress::LocalHost, 10808)) {
        GTEST_SKIP() << "another program uses 10808";
    }
    EngineSandbox sandbox;
    auto runner = sandbox.makeCoreRunner();

    EXPECT_TRUE(runTask(runner->start(profile())));

    const int port = runner->socksPort();
    EXPECT_NE(port, 10808);
    EXPECT_TRUE(sandbox.log().contains(
        QStringLiteral("[VPN] port 10808 is busy, using %1 instead").arg(port)));
    const Json config = readJson(sandbox.writableDir() + "/config.json");
    EXPECT_EQ(config["inbounds"][0]["port"], port);
    // The API inbound keeps its port when that one was free.
    if (!sandbox.log().filter("port 10085 is busy").isEmpty()) {
        EXPECT_NE(config["inbounds"][1]["port"], 10085);
    } else {
        EXPECT_EQ(config["inbounds"][1]["port"], 10085);
    }

    runTask(runner->_stopXRay());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// One way a started core never becomes ready: arrange sets the sandbox core's behaviour and the
// timings, and profileText is what start receives.
struct NotReadyCase {
    const char* name;
    ServiceControlKind kind;
    std::function<void(EngineSandbox&, EngineTimings&)> arrange;
    QString profileText;
    // Checks the log and the files once the start has answered false and the core was stopped.
    std::function<void(EngineSandbox&)> check;
};
void PrintTo(const NotReadyCase& c, std::ostream* os) {
    *os << c.name;
}

class CoreNotReady : public testing::TestWithParam<NotReadyCase> {};

// start must answer false without throwing. The stop afterwards must leave no core process,
// whether the core exited by itself or had to be killed.
TEST_P(CoreNotReady, StartAnswersFalseAndStopLeavesNoCore) {
    const NotReadyCase& c = GetParam();
    EngineSandbox sandbox(c.kind);
    auto options = sandbox.options();
    c.arrange(sandbox, options.timings);
    auto runner = sandbox.makeCoreRunner(options);

    // The runner's own limit (30 s) is far below the long deadlines some cases set: those
    // cases must end early by themselves.
    EXPECT_FALSE(runTask(runner->start(c.profileText)));
    runTask(runner->_stopXRay());

    EXPECT_FALSE(runner->hasCoreProcess());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    c.check(sandbox);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CoreNotReady,
    testing::Values(
        NotReadyCase{
            "core_exits_at_once", ServiceControlKind::windowsTools,
            [](EngineSandbox& s, EngineTimings& timings) {
                s.setCoreMode("exit");
                // A long deadline: the runner must notice the exit itself rather than wait it out.
                timings.socksDeadline = 120s;
            },
            profile(),
            [](EngineSandbox& s) {
                EXPECT_TRUE(s.log().contains("[xray] Failed to start: main: simulated failure"))
                    << s.log().join('\n').toStdString();
                // A non-zero exit code is logged; exit code 0 in the next case logs no such line.
                EXPECT_TRUE(s.log().contains("[xray] exited with code 23"));
                // Nothing to kill once the core has gone by itself.
                EXPECT_TRUE(s.toolCalls().isEmpty());
            }},
        NotReadyCase{
            "core_exits_with_code_0", ServiceControlKind::systemd,
            [](EngineSandbox& s, EngineTimings& timings) {
                s.setCoreMode("exit0");
                timings.socksDeadline = 120s;
            },
            profile(),
            [](EngineSandbox& s) { EXPECT_TRUE(s.logLines("[xray] exited with code").isEmpty()); }},
        NotReadyCase{"profile_not_json_reaches_the_core_which_rejects_it",
                     ServiceControlKind::windowsTools,
                     [](EngineSandbox&, EngineTimings& timings) { timings.socksDeadline = 120s; },
                     "{not json",
                     [](EngineSandbox& s) {
                         // The profile is written verbatim even when it is not JSON; only the core
                         // rejects it.
                         EXPECT_EQ(readAll(s.writableDir() + "/config.json"), "{not json");
                         EXPECT_TRUE(s.log().contains("[xray] exited with code 23"));
                     }},
        NotReadyCase{
            "core_never_listens", ServiceControlKind::windowsTools,
            [](EngineSandbox& s, EngineTimings& timings) {
                s.setCoreMode("silent");
                timings.socksDeadline = 300ms;
            },
            profile(),
            [](EngineSandbox& s) { EXPECT_EQ(s.toolCalls().filter("taskkill").size(), 2); }},
        NotReadyCase{"core_never_listens_and_ignores_terminate", ServiceControlKind::systemd,
                     [](EngineSandbox& s, EngineTimings& timings) {
                         s.setCoreMode("silent");
                         // The test body already checks that no core remains after the stop, and
                         // this case adds no check of its own.
                         s.setCoreIgnoresTerminate(true);
                         timings.socksDeadline = 300ms;
                     },
                     profile(), [](EngineSandbox&) {}}),
    test::CaseName());

// resourcesDir yielding nullopt makes start answer false before any profile is written or core
// launched.
TEST(CoreRunnerStart, WithoutAResourcesFolderNoCoreStarts) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.resourcesDir = [] { return std::optional<QString>(); };
    options.timings.socksDeadline = 120s;
    auto runner = sandbox.makeCoreRunner(options);

    EXPECT_FALSE(runTask(runner->start(profile())));

    EXPECT_FALSE(runner->hasCoreProcess());
    EXPECT_TRUE(sandbox.coreStarts().isEmpty());
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/config.json"));
}

// Failures of single steps come out as exceptions with their own messages instead of a false
// answer.
TEST(CoreRunnerStart, StepErrorsPassUnchanged) {
    EngineSandbox sandbox;

    // The core executable is missing.
    QFile::remove(sandbox.corePath());
    auto runner = sandbox.makeCoreRunner();
    try {
        runTask(runner->start(profile()));
        ADD_FAILURE() << "start did not fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("xray start failed: ")) << e.what();
    }
    EXPECT_FALSE(runner->hasCoreProcess());

    // The profile cannot be written.
    auto options = sandbox.options();
    // A path under /proc that cannot be created, so writing the profile fails.
    options.writableDir = [] { return QStringLiteral("/proc/no-such-folder"); };
    auto unwritable = sandbox.makeCoreRunner(options);
    try {
        runTask(unwritable->start(profile()));
        ADD_FAILURE() << "start did not fail";
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("cannot write /proc/no-such-folder/"))
            << e.what();
    }
    EXPECT_FALSE(unwritable->hasCoreProcess());
    // Neither failure ran any tool.
    EXPECT_EQ(sandbox.toolCalls(), QStringList());
}

// The core listens only after a delay; start keeps polling until the SOCKS port answers instead of
// failing at the first try.
TEST(CoreRunnerStart, ACoreThatListensLateIsWaitedFor) {
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.setCoreMode("late", 300);
    auto runner = sandbox.makeCoreRunner();

    EXPECT_TRUE(runTask(runner->start(profile())));

    runTask(runner->_stopXRay());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// A start while a core runs. The first core still holds its port, so the second start picks
// another and waits 200 ms on it. It answers false and leaves the first core and the profile file
// as they were.
TEST(CoreRunnerStart, ASecondStartWhileACoreRunsStartsNoCoreAndWritesNoProfile) {
    EngineSandbox sandbox;
    auto runner = sandbox.makeCoreRunner();
    ASSERT_TRUE(runTask(runner->start(profile())));
    const int firstPort = runner->socksPort();
    const QString config = sandbox.writableDir() + "/config.json";
    QFile marker(config);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    marker.write("marker");
    marker.close();

    // The running core holds the port it was given, so the second start waits on another one
    // that nothing answers.
    auto timings = EngineSandbox::testTimings();
    timings.socksDeadline = 200ms;
    // New timings take effect on the existing runner.
    runner->setTimings(timings);
    EXPECT_FALSE(runTask(runner->start(profile())));

    // The port moved, even though no core listens on it.
    EXPECT_NE(runner->socksPort(), firstPort);
    EXPECT_EQ(sandbox.coreStarts().size(), 1);
    EXPECT_EQ(readAll(config), "marker");
    EXPECT_TRUE(runner->hasCoreProcess());

    runTask(runner->_stopXRay());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

class StopStubbornCore : public testing::TestWithParam<KindCase> {};

// A core that ignores the terminate request is still gone after the stop, on both kinds.
TEST_P(StopStubbornCore, ACoreThatIgnoresTerminateIsKilled) {
    EngineSandbox sandbox(GetParam().kind);
    sandbox.setCoreIgnoresTerminate(true);
    auto runner = sandbox.makeCoreRunner();
    ASSERT_TRUE(runTask(runner->start(profile())));
    ASSERT_EQ(sandbox.runningCores().size(), 1);

    runTask(runner->_stopXRay());

    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Kinds, StopStubbornCore, kinds, test::CaseName());

// On systemd the forced kill ends every process running this sandbox's core file, including one
// the runner did not start. It leaves another installation's core alone.
TEST(CoreRunnerStop, OnLinuxTheForcedKillEndsThisInstallationsCoresOnly) {
    EngineSandbox other(ServiceControlKind::systemd);
    EngineSandbox sandbox(ServiceControlKind::systemd);
    auto runner = sandbox.makeCoreRunner();
    ASSERT_TRUE(runTask(runner->start(profile())));

    // A core of this installation the runner did not start (a probe, say) and one of another.
    QProcess ours;
    QProcess theirs;
    for (auto [process, core] :
         {std::pair{&ours, sandbox.corePath()}, std::pair{&theirs, other.corePath()}}) {
        // The core reads its profile from standard input. Each core gets a probe profile on a
        // fresh ephemeral port, so both can run at once.
        process->start(core, {"run", "-c", "stdin:"});
        ASSERT_TRUE(process->waitForStarted());
        process->write(XrayProfile::probeProfile(link, LinkProber::_ephemeralPort()).toUtf8());
        process->closeWriteChannel();
    }
    ASSERT_TRUE(waitUntil([&] { return other.runningCores().size() == 1; }));

    runTask(runner->_stopXRay());

    EXPECT_TRUE(waitUntil([&] { return ours.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(sandbox.runningCores().isEmpty());
    EXPECT_EQ(theirs.state(), QProcess::Running);
    EXPECT_EQ(other.runningCores().size(), 1);
    theirs.kill();
    theirs.waitForFinished();
}

// Cores must not be matched by the binary a link resolves to. This core file links to another
// sandbox's binary, and only the runner's core must end.
TEST(CoreRunnerStop, ACoreFileLinkedToASharedBinaryMakesNoOtherCoreOurs) {
    EngineSandbox shared(ServiceControlKind::systemd);
    EngineSandbox sandbox(ServiceControlKind::systemd);
    // This installation's core is a link to a binary that other programs run as well.
    ASSERT_TRUE(QFile::remove(sandbox.corePath()));
    ASSERT_TRUE(QFile::link(shared.corePath(), sandbox.corePath()));
    auto runner = sandbox.makeCoreRunner();
    ASSERT_TRUE(runTask(runner->start(profile())));

    QProcess theirs;
    theirs.start(shared.corePath(), {"run", "-c", "stdin:"});
    ASSERT_TRUE(theirs.waitForStarted());
    theirs.write(XrayProfile::probeProfile(link, LinkProber::_ephemeralPort()).toUtf8());
    theirs.closeWriteChannel();
    // Both run the shared binary: ours through the link, theirs directly.
    ASSERT_TRUE(waitUntil([&] { return shared.runningCores().size() == 2; }));

    runTask(runner->_stopXRay());

    // Of the two cores on the shared binary, only the runner's goes; the other keeps running.
    EXPECT_TRUE(waitUntil([&] { return shared.runningCores().size() == 1; }));
    EXPECT_EQ(theirs.state(), QProcess::Running);
    theirs.kill();
    theirs.waitForFinished();
}

// Signal endings are logged by number and name: 15 when the core obeys terminate, 9 when it had to
// be killed. They are never logged as an exit code.
TEST(CoreRunnerStop, ACoreEndedByASignalIsLoggedAsKilledByIt) {
    struct Case {
        bool ignoresTerminate;
        QString line;
    };
    const Case cases[] = {{false, "[xray] killed by signal 15 (SIGTERM)"},
                          {true, "[xray] killed by signal 9 (SIGKILL)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EngineSandbox sandbox(ServiceControlKind::systemd);
        sandbox.setCoreIgnoresTerminate(c.ignoresTerminate);
        auto runner = sandbox.makeCoreRunner();
        ASSERT_TRUE(runTask(runner->start(profile())));

        runTask(runner->_stopXRay());

        EXPECT_TRUE(waitUntil([&] { return sandbox.log().contains(c.line); }))
            << sandbox.log().join('\n').toStdString();
        EXPECT_TRUE(sandbox.logLines("[xray] exited with code").isEmpty());
    }
}

// Destroying the runner while its core still runs ends the core.
TEST(CoreRunner, ACoreStillRunningGoesWithTheRunner) {
    EngineSandbox sandbox;
    auto runner = sandbox.makeCoreRunner();
    ASSERT_TRUE(runTask(runner->start(profile())));
    ASSERT_EQ(sandbox.runningCores().size(), 1);

    runner.reset();

    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// _assignPidToJob does not throw, and each failure writes one log line. Without a plugin host the
// call fails; with one, pid 0 is refused with invalid_args.
TEST(AssignPidToJob, RefusalsAndAMissingHandlerAreOnlyLogged) {
    QStringList log;
    const auto logTo = [&](const QString& line) { log << line; };

    runTask(XrayCoreRunner::_assignPidToJob(logTo, 4242));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] assignPidToJob(4242) failed: ")) << log[0].toStdString();

    test::DesktopPluginHost host;
    log.clear();
    runTask(XrayCoreRunner::_assignPidToJob(logTo, 0));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] assignPidToJob(0) failed: ")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains("invalid_args")) << log[0].toStdString();
}

}  // namespace
}  // namespace kestova
