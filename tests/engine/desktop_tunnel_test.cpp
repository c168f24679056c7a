#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>

#include "engine/desktop_plugin_host.h"
#include "engine/engine_test_util.h"
#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::readAll;
using test::readJson;
using test::runTask;
using test::waitUntil;
using Json = nlohmann::ordered_json;

const QString& link = test::loopbackLink;
// profile names the function, not its result, so each call site builds the profile text from the
// loopback link afresh.
const auto profile = test::loopbackProfile;

using test::callsOf;

// ---- connect and disconnect

struct KindCase {
    // Printed by PrintTo and turned into the test name by CaseName, so it keeps to letters, digits
    // and underscores as gtest names require.
    const char* name;
    ServiceControlKind kind;
    QString tool;  // the tool that drives the service
};
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectAndDisconnect : public testing::TestWithParam<KindCase> {};

TEST_P(ConnectAndDisconnect, ReportsEachStatusOnceAroundTheCoreAndTheService) {
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
    // The lock keeps out only tests that take it, and another program can still hold the ports;
    // the checks on 10808 below need them free, so the test skips rather than fails.
    if (!test::DefaultPortsLock::portsFree()) GTEST_SKIP() << "another program uses 10808/10085";
    EngineSandbox sandbox(GetParam().kind);
    // The service starts in state 1; connect must move it to 4 and disconnect back to 1.
    sandbox.installService(1);
    // Installs the recording messenger, so the pid the tunnel binds through the desktop plugin
    // shows up in assignedPids.
    test::DesktopPluginHost host;
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->connect(profile(), {}, true, link));

    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::connectedStatus()});
    EXPECT_EQ(tunnel->socksPort(), 10808);
    EXPECT_TRUE(tunnel->hasCoreProcess());
    // With 10808 free the profile is written unchanged; in the substitute-port test the inbound
    // port is rewritten instead.
    EXPECT_EQ(readAll(sandbox.writableDir() + "/config.json"), profile().toUtf8());
    const QList<qint64> cores = sandbox.runningCores();
    ASSERT_EQ(cores.size(), 1);
    // The single running core is the one pid sent to assignPidToJob.
    EXPECT_EQ(host.assignedPids(), cores);
    // The service runs with a configuration pointing at the core.
    EXPECT_EQ(sandbox.serviceState(), 4);
    const Json tun = readJson(sandbox.writableDir() + "/tun.json");
    EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
    EXPECT_EQ(tun["route"]["rules"][0],
              Json::parse(R"({"outbound":"direct","ip_cidr":["127.0.0.1/32"]})"));
    // Exactly one start through this kind's tool, and no process killed while connecting.
    EXPECT_EQ(callsOf(sandbox, GetParam().tool).filter(" start ").size(), 1);
    EXPECT_TRUE(callsOf(sandbox, "taskkill").isEmpty());

    sandbox.statuses().clear();
    runTask(tunnel->disconnect());

    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
    EXPECT_EQ(sandbox.serviceState(), 1);
    EXPECT_FALSE(tunnel->hasCoreProcess());
    EXPECT_EQ(tunnel->socksPort(), 10808);
    // Core processes end asynchronously, so the test polls instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    if (GetParam().kind == ServiceControlKind::windowsTools) {
        // With windows tools, disconnect kills the core's process tree by pid, then any remaining
        // xray.exe by image name, in that order.
        EXPECT_EQ(callsOf(sandbox, "taskkill"),
                  QStringList({QStringLiteral("taskkill /PID %1 /F /T").arg(cores[0]),
                               "taskkill /IM xray.exe /F"}));
    } else {
        EXPECT_TRUE(callsOf(sandbox, "taskkill").isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectAndDisconnect,
    testing::Values(KindCase{"windows_tools", ServiceControlKind::windowsTools, "sc"},
                    KindCase{"systemd", ServiceControlKind::systemd, "systemctl"}),
    test::CaseName());

TEST(Connect, TheServiceIsPointedAtASubstituteSocksPort) {
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
    // Holding 10808 here forces the tunnel to choose another SOCKS port.
    QTcpServer occupant;
    if (!occupant.listen(QHostAddress::LocalHost, 10808)) {
        GTEST_SKIP() << "another program uses 10808";
    }
    EngineSandbox sandbox;
    sandbox.installService(1);
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->connect(profile(), {}, true, link));

    const int port = tunnel->socksPort();
    EXPECT_NE(port, 10808);
    // Both the core's first inbound and the service's first outbound are rewritten to the
    // substitute port.
    EXPECT_EQ(readJson(sandbox.writableDir() + "/config.json")["inbounds"][0]["port"], port);
    EXPECT_EQ(readJson(sandbox.writableDir() + "/tun.json")["outbounds"][0]["server_port"], port);
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::connectedStatus()});

    runTask(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// What a failed connect must leave behind: the disconnected status once, no core, the service
// not running.
void expectTornDown(EngineSandbox& sandbox, DesktopTunnel& tunnel) {
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
    EXPECT_FALSE(tunnel.hasCoreProcess());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    // Either state 1 or -1 counts as not running here; the stream prints the actual state on
    // failure.
    EXPECT_TRUE(sandbox.serviceState() == 1 || sandbox.serviceState() == -1)
        << sandbox.serviceState();
}

struct FailureCase {
    const char* name;
    ServiceControlKind kind;
    // Runs on the sandbox and on a copy of its options before the tunnel is made from them.
    std::function<void(EngineSandbox&, EngineOptions&)> arrange;
    DesktopTunnelFailure failure;
    // Gets the thrown exception and the tunnel's SOCKS port as read after the failure.
    std::function<void(EngineSandbox&, const DesktopTunnelException&, int socksPort)> check;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailure, TearsDownWhatWasStartedAndPassesTheFailureOn) {
    const FailureCase& c = GetParam();
    EngineSandbox sandbox(c.kind);
    sandbox.installService(1);
    auto options = sandbox.options();
    c.arrange(sandbox, options);
    // The arranged options reach the tunnel only through makeTunnel, which is why arrange runs
    // first.
    auto tunnel = sandbox.makeTunnel(options);

    // Returns nothing when connect succeeds; an exception other than DesktopTunnelException
    // propagates and fails the test.
    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->connect(profile(), {}, true, link)); });

    ASSERT_TRUE(error) << "connect did not fail";
    EXPECT_EQ(error->failure(), c.failure) << error->toString().toStdString();
    c.check(sandbox, *error, tunnel->socksPort());
    expectTornDown(sandbox, *tunnel);
}

void expectSocksDetail(EngineSandbox& s, const DesktopTunnelException& e, int port) {
    // The detail names the port the tunnel chose, so the check reads it back instead of assuming
    // 10808.
    EXPECT_EQ(e.detail(), QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(port));
    // The service is never touched when the core is not ready.
    EXPECT_TRUE(s.toolCalls().filter(" start ").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    testing::Values(FailureCase{"core_exits_at_once", ServiceControlKind::windowsTools,
                                [](EngineSandbox& s, EngineOptions& o) {
                                    s.setCoreMode("exit");
                                    // The deadline is far longer than the 300 ms of the silent
                                    // case, so here the not-ready failure is expected to follow
                                    // the core's exit rather than the deadline.
                                    o.timings.socksDeadline = 120s;
                                },
                                DesktopTunnelFailure::xrayNotReady, expectSocksDetail},
                    FailureCase{"core_never_listens", ServiceControlKind::systemd,
                                [](EngineSandbox& s, EngineOptions& o) {
                                    s.setCoreMode("silent");
                                    // The core stays up but never opens its port, so the 300 ms
                                    // deadline is what fails the connect.
                                    o.timings.socksDeadline = 300ms;
                                },
                                DesktopTunnelFailure::xrayNotReady, expectSocksDetail},
                    FailureCase{"no_resources_folder", ServiceControlKind::windowsTools,
                                [](EngineSandbox&, EngineOptions& o) {
                                    // With no resources folder no core is started at all, yet
                                    // connect still fails as xrayNotReady with the SOCKS detail
                                    // rather than with a step error.
                                    o.resourcesDir = [] { return std::optional<QString>(); };
                                    o.timings.socksDeadline = 120s;
                                },
                                DesktopTunnelFailure::xrayNotReady,
                                [](EngineSandbox& s, const DesktopTunnelException& e, int port) {
                                    expectSocksDetail(s, e, port);
                                    EXPECT_TRUE(s.coreStarts().isEmpty());
                                }},
                    FailureCase{"service_not_installed", ServiceControlKind::windowsTools,
                                [](EngineSandbox& s, EngineOptions&) { s.uninstallService(); },
                                DesktopTunnelFailure::serviceNotInstalled,
                                [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                                    EXPECT_EQ(e.detail(), std::nullopt);
                                    EXPECT_TRUE(s.log().contains(
                                        "[VPN] service KestovaVPNService is not registered"));
                                    // The core it had started is killed.
                                    EXPECT_EQ(s.toolCalls().filter("taskkill").size(), 2);
                                }},
                    FailureCase{"service_stays_start_pending", ServiceControlKind::windowsTools,
                                [](EngineSandbox& s, EngineOptions& o) {
                                    s.setServiceMode("hang");
                                    o.timings.serviceStartWait = 200ms;
                                },
                                DesktopTunnelFailure::serviceStartFailed,
                                [](EngineSandbox& s, const DesktopTunnelException&, int) {
                                    // The teardown stopped the pending service.
                                    EXPECT_EQ(s.toolCalls().filter("sc stop").size(), 1);
                                }},
                    FailureCase{"unit_exits_after_start", ServiceControlKind::systemd,
                                [](EngineSandbox& s, EngineOptions&) { s.setServiceMode("exit"); },
                                DesktopTunnelFailure::serviceExited,
                                [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                                    // The detail is the last 15 lines of singbox.log, read the way
                                    // logTail reads them with its default count.
                                    EXPECT_EQ(e.detail(),
                                              test::logTail(s.writableDir() + "/singbox.log"));
                                }}),
    test::CaseName());

TEST(Connect, StepErrorsBeforeTheCoreRunsPassUnchangedWithoutAStatus) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    // Without the core binary, the start step throws before any status is reported or any tool is
    // called.
    QFile::remove(sandbox.corePath());
    auto tunnel = sandbox.makeTunnel();

    try {
        runTask(tunnel->connect(profile(), {}, true, link));
        ADD_FAILURE() << "connect did not fail";
    } catch (const DesktopTunnelException& e) {
        ADD_FAILURE() << e.toString().toStdString();
    } catch (const std::exception& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("xray start failed: ")) << e.what();
    }

    EXPECT_TRUE(sandbox.statuses().isEmpty());
    EXPECT_EQ(sandbox.toolCalls(), QStringList());
}

TEST(Connect, ASecondConnectWhileACoreRunsFailsAndKillsTheFirstCore) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    auto tunnel = sandbox.makeTunnel();
    runTask(tunnel->connect(profile(), {}, true, link));
    const int firstPort = tunnel->socksPort();
    sandbox.statuses().clear();

    // The running core holds the port it was given, so the second connect waits on another one
    // that nothing answers.
    auto timings = EngineSandbox::testTimings();
    timings.socksDeadline = 200ms;
    tunnel->setTimings(timings);
    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->connect(profile(), {}, true, link)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::xrayNotReady);
    // The second connect picked a new port, and only one core start was ever recorded.
    EXPECT_NE(tunnel->socksPort(), firstPort);
    EXPECT_EQ(sandbox.coreStarts().size(), 1);
    // The failure killed the first core too; the service it had started is left to the caller.
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
    EXPECT_FALSE(tunnel->hasCoreProcess());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    EXPECT_EQ(sandbox.serviceState(), 4);
}

TEST(Disconnect, WithNothingRunningReportsAndOnlyQueriesTheService) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->disconnect());

    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
    // The default sandbox uses the sc tool; with nothing running, disconnect only queries the
    // service and stops nothing.
    EXPECT_EQ(sandbox.toolCalls(), QStringList({"sc query KestovaVPNService"}));
}

TEST(RunWinTunnel, AnEmptySocksAddressStopsTheServiceAndAnyOtherStartsIt) {
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.installService(4);
    auto tunnel = sandbox.makeTunnel();

    // An empty address asks for a stop, which the systemd kind issues with --no-block.
    runTask(tunnel->runWinTunnel(QString()));
    EXPECT_EQ(sandbox.serviceState(), 1);
    EXPECT_EQ(sandbox.toolCalls().filter(" stop --no-block kestova-vpn@").size(), 1);

    // The address only asks for a start; the port in "tun.json" is the engine's SOCKS port.
    runTask(tunnel->runWinTunnel("socks://127.0.0.1:1", link, {}, true));
    EXPECT_EQ(sandbox.serviceState(), 4);
    EXPECT_EQ(readJson(sandbox.writableDir() + "/tun.json")["outbounds"][0]["server_port"],
              tunnel->socksPort());
    // runWinTunnel reports no status of its own, for either the stop or the start.
    EXPECT_TRUE(sandbox.statuses().isEmpty());
}

TEST(StatusSink, AttachedAfterConstructionReceivesTheStatuses) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    DesktopTunnel tunnel(sandbox.logSink(), nullptr, sandbox.options());
    runTask(tunnel.disconnect());  // no sink yet: nothing to report to, nothing fails

    QList<DesktopTunnelStatus> received;
    // Statuses reach only a sink present when they are reported; the earlier disconnect's status
    // is not replayed.
    tunnel.setStatusSink([&](const DesktopTunnelStatus& status) { received << status; });
    runTask(tunnel.disconnect());

    EXPECT_EQ(received, QList{DesktopTunnelStatus::disconnectedStatus()});
}

// ---- probes beside a connection

TEST(Probes, RunBesideAConnectionWithoutTouchingIt) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    test::LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    auto options = sandbox.options();
    // Points the probe's connectivity check at the local endpoint so the probe can succeed.
    options.connectivityUrl = endpoint.url("/generate_204").toString();
    auto tunnel = sandbox.makeTunnel(options);
    runTask(tunnel->connect(profile(), {}, true, link));
    // Snapshots of the connection's port, files and tool calls, compared after the probe.
    const int port = tunnel->socksPort();
    const QByteArray config = readAll(sandbox.writableDir() + "/config.json");
    const QByteArray tun = readAll(sandbox.writableDir() + "/tun.json");
    const QStringList calls = sandbox.toolCalls();

    // A delay of 0 or more means success; stopped probes return -1 instead.
    EXPECT_GE(runTask(tunnel->probeLink(link)), 0);

    EXPECT_EQ(tunnel->probeCount(), 0);
    EXPECT_TRUE(tunnel->hasCoreProcess());
    EXPECT_EQ(tunnel->socksPort(), port);
    EXPECT_EQ(readAll(sandbox.writableDir() + "/config.json"), config);
    EXPECT_EQ(readAll(sandbox.writableDir() + "/tun.json"), tun);
    EXPECT_EQ(sandbox.toolCalls(), calls);
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::connectedStatus()});
    // The probe's own core goes away, leaving only the connection's.
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().size() == 1; }));

    runTask(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

TEST(Probes, StopProbesReachesEveryProbeOfTheEngine) {
    EngineSandbox sandbox;
    sandbox.setCoreMode("silent");
    auto tunnel = sandbox.makeTunnel();

    auto first = tunnel->probeLink(link);  // each runs until its 10 s deadline unless stopped
    auto second = tunnel->probeLink(link);
    // Waits until both probes are counted and both cores are running, so that stopProbes finds
    // both.
    ASSERT_TRUE(
        waitUntil([&] { return tunnel->probeCount() == 2 && sandbox.runningCores().size() == 2; }));

    tunnel->stopProbes();

    EXPECT_EQ(tunnel->probeCount(), 0);
    // runTask gives up after 5 s, well before the 10 s probe deadline, so the -1 here comes from
    // the stop.
    EXPECT_EQ(runTask(std::move(first), 5s), -1);
    EXPECT_EQ(runTask(std::move(second), 5s), -1);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

}  // namespace
}  // namespace kestova
