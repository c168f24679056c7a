#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include "engine/desktop_plugin_host.h"
#include "engine/engine_test_util.h"
#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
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

const QString link = QStringLiteral(
    "vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@127.0.0.1:443?type=tcp&security=none#Test");

QString profile() {
    return XrayProfile::fromLink(link);
}

QStringList callsOf(const EngineSandbox& sandbox, const QString& tool) {
    QStringList calls;
    for (const QString& call : sandbox.toolCalls()) {
        if (call.startsWith(tool + ' ')) calls << call;
    }
    return calls;
}

// ---- ports

struct RewriteCase {
    const char* name;
    const char* text;
    int api;
    int socks;
    const char* expected;
};
void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

class RewritePorts : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewritePorts, ReplacesNumbersOnlyAndKeepsTheTextForTheDefaults) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(DesktopTunnel::_rewritePorts(QString::fromUtf8(c.text), c.api, c.socks),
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(PickFreePort, AFreePortIsKeptAndABusyOneReplacedWithALogLine) {
    EngineSandbox sandbox;
    auto tunnel = sandbox.makeTunnel();
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const int busy = holder.serverPort();

    const int replacement = tunnel->_pickFreePort(busy);
    EXPECT_NE(replacement, busy);
    EXPECT_GT(replacement, 0);
    EXPECT_EQ(sandbox.log(), QStringList({QStringLiteral("[VPN] port %1 is busy, using %2 instead")
                                              .arg(busy)
                                              .arg(replacement)}));
    holder.close();
    sandbox.log().clear();
    EXPECT_EQ(tunnel->_pickFreePort(busy), busy);
    EXPECT_TRUE(sandbox.log().isEmpty());
}

// ---- connect and disconnect

struct KindCase {
    const char* name;
    ServiceControlKind kind;
    QString tool;     // the tool that drives the service
    int pending = 0;  // queries that still see a start or stop pending
};
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectAndDisconnect : public testing::TestWithParam<KindCase> {};

TEST_P(ConnectAndDisconnect, RunsTheCoreOnTheProfilesPortsAndTearsEverythingDown) {
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
    if (!test::DefaultPortsLock::portsFree()) GTEST_SKIP() << "another program uses 10808/10085";
    EngineSandbox sandbox(GetParam().kind);
    sandbox.installService(1);
    sandbox.setPendingQueries(GetParam().pending);
    test::DesktopPluginHost host;
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->connect(profile(), {}, true, link));

    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::connectedStatus()});
    EXPECT_EQ(tunnel->socksPort(), 10808);
    EXPECT_TRUE(tunnel->hasCoreProcess());
    // With the profile's own ports free the profile goes to the core unchanged.
    const QString config = sandbox.writableDir() + "/config.json";
    EXPECT_EQ(readAll(config), profile().toUtf8());
    const auto starts = sandbox.coreStarts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments, QStringList({"run", "-c", config}));
    EXPECT_EQ(QFileInfo(starts[0].workingDirectory).canonicalFilePath(),
              QFileInfo(sandbox.writableDir()).canonicalFilePath());

    // Bound to the host through the real desktop plugin.
    const QList<qint64> cores = sandbox.runningCores();
    ASSERT_EQ(cores.size(), 1);
    EXPECT_EQ(host.assignedPids(), cores);
    EXPECT_TRUE(sandbox.logLines("[VPN] assignPidToJob").isEmpty())
        << sandbox.log().join('\n').toStdString();
    // The core's error output reaches the log line by line.
    EXPECT_TRUE(waitUntil([&] {
        return sandbox.log().contains(
            "[xray] Xray 26.10.29 (Kestova stand-in) Custom (go1.22 linux/amd64)");
    }));
    EXPECT_TRUE(sandbox.log().contains("[xray] [Warning] core: Xray 26.10.29 started"));

    // The service runs with a configuration pointing at the core.
    EXPECT_EQ(sandbox.serviceState(), 4);
    const Json tun = readJson(sandbox.writableDir() + "/tun.json");
    EXPECT_EQ(tun["outbounds"][0]["server_port"], 10808);
    EXPECT_EQ(tun["route"]["rules"][0],
              Json::parse(R"({"outbound":"direct","ip_cidr":["127.0.0.1/32"]})"));
    EXPECT_EQ(callsOf(sandbox, GetParam().tool).filter(" start ").size(), 1);
    EXPECT_TRUE(callsOf(sandbox, "taskkill").isEmpty());

    sandbox.statuses().clear();
    runTask(tunnel->disconnect());

    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
    EXPECT_EQ(sandbox.serviceState(), 1);
    EXPECT_FALSE(tunnel->hasCoreProcess());
    EXPECT_EQ(tunnel->socksPort(), 10808);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
    if (GetParam().kind == ServiceControlKind::windowsTools) {
        EXPECT_EQ(callsOf(sandbox, "taskkill"),
                  QStringList({QStringLiteral("taskkill /PID %1 /F /T").arg(cores[0]),
                               "taskkill /IM xray.exe /F"}));
    } else {
        EXPECT_TRUE(callsOf(sandbox, "taskkill").isEmpty());
        EXPECT_TRUE(callsOf(sandbox, "sc").isEmpty());
        EXPECT_TRUE(callsOf(sandbox, "powershell").isEmpty());
    }
    // The profile stays on disk until the next connection.
    EXPECT_TRUE(QFile::exists(config));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ConnectAndDisconnect,
    testing::Values(KindCase{"windows_tools", ServiceControlKind::windowsTools, "sc", 2},
                    KindCase{"systemd", ServiceControlKind::systemd, "systemctl", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, ABusySocksPortIsReplacedEverywhereInTheProfile) {
    test::DefaultPortsLock ports;
    ASSERT_TRUE(ports.locked());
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
    EXPECT_TRUE(sandbox.serviceState() == 1 || sandbox.serviceState() == -1)
        << sandbox.serviceState();
}

struct FailureCase {
    const char* name;
    ServiceControlKind kind;
    std::function<void(EngineSandbox&, DesktopTunnel::Timings&)> arrange;
    DesktopTunnelFailure failure;
    // Checks the detail and the log; the sandbox has the service log and tool calls.
    std::function<void(EngineSandbox&, const DesktopTunnelException&, int socksPort)> check;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ConnectFailure, EndsInItsFailureAfterTearingDownWhatWasStarted) {
    const FailureCase& c = GetParam();
    EngineSandbox sandbox(c.kind);
    sandbox.installService(1);
    auto options = sandbox.options();
    c.arrange(sandbox, options.timings);
    auto tunnel = sandbox.makeTunnel(options);

    // The runner's own limit (30 s) is far below the long deadlines some cases set: those
    // cases must end early by themselves.
    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->connect(profile(), {}, true, link)); });

    ASSERT_TRUE(error) << "connect did not fail";
    EXPECT_EQ(error->failure(), c.failure) << error->toString().toStdString();
    c.check(sandbox, *error, tunnel->socksPort());
    expectTornDown(sandbox, *tunnel);
}

const auto windowsTools = ServiceControlKind::windowsTools;
const auto systemd = ServiceControlKind::systemd;

void expectSocksDetail(EngineSandbox&, const DesktopTunnelException& e, int port) {
    EXPECT_EQ(e.detail(), QStringLiteral("SOCKS 127.0.0.1:%1 not ready").arg(port));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectFailure,
    testing::Values(
        FailureCase{
            "core_exits_at_once", windowsTools,
            [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                s.setCoreMode("exit");
                t.socksDeadline = 120s;
            },
            DesktopTunnelFailure::xrayNotReady,
            [](EngineSandbox& s, const DesktopTunnelException& e, int port) {
                expectSocksDetail(s, e, port);
                EXPECT_TRUE(s.log().contains("[xray] Failed to start: main: simulated failure"))
                    << s.log().join('\n').toStdString();
                EXPECT_TRUE(s.log().contains("[xray] exited with code 23"));
                EXPECT_TRUE(s.toolCalls().filter(" start ").isEmpty());
            }},
        FailureCase{"core_exits_with_code_0", systemd,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        s.setCoreMode("exit0");
                        t.socksDeadline = 120s;
                    },
                    DesktopTunnelFailure::xrayNotReady,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int port) {
                        expectSocksDetail(s, e, port);
                        EXPECT_TRUE(s.logLines("[xray] exited with code").isEmpty());
                    }},
        FailureCase{"core_never_listens", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        s.setCoreMode("silent");
                        t.socksDeadline = 300ms;
                    },
                    DesktopTunnelFailure::xrayNotReady,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int port) {
                        expectSocksDetail(s, e, port);
                        EXPECT_EQ(s.toolCalls().filter("taskkill").size(), 2);
                    }},
        FailureCase{"core_never_listens_and_ignores_terminate", systemd,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        s.setCoreMode("silent");
                        s.setCoreIgnoresTerminate(true);
                        t.socksDeadline = 300ms;
                    },
                    DesktopTunnelFailure::xrayNotReady, expectSocksDetail},
        FailureCase{"service_not_installed", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings&) { s.uninstallService(); },
                    DesktopTunnelFailure::serviceNotInstalled,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        EXPECT_EQ(e.detail(), std::nullopt);
                        EXPECT_TRUE(
                            s.log().contains("[VPN] service KestovaVPNService is not registered"));
                        EXPECT_FALSE(QFile::exists(s.writableDir() + "/tun.json"));
                    }},
        FailureCase{"unit_not_installed", systemd,
                    [](EngineSandbox& s, DesktopTunnel::Timings&) { s.uninstallService(); },
                    DesktopTunnelFailure::serviceNotInstalled,
                    [](EngineSandbox& s, const DesktopTunnelException&, int) {
                        EXPECT_EQ(s.logLines("[VPN] service kestova-vpn@").size(), 1);
                        EXPECT_FALSE(QFile::exists(s.writableDir() + "/tun.json"));
                    }},
        FailureCase{"service_start_fails", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        t.serviceStartWait = 300ms;  // a stopped service is waited for to the end
                        s.setServiceMode("fail");
                    },
                    DesktopTunnelFailure::serviceStartFailed,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        EXPECT_EQ(e.detail(), test::logTail(s.writableDir() + "/singbox.log"));
                        EXPECT_TRUE(e.detail()->contains("FATAL[0000] start service"));
                        EXPECT_TRUE(
                            s.log().contains("[VPN] service did not reach RUNNING (state=1)"));
                        EXPECT_FALSE(s.logLines("[sing-box] FATAL[0000] start service").isEmpty());
                    }},
        FailureCase{"unit_start_fails", systemd,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        t.serviceStartWait = 300ms;  // a stopped service is waited for to the end
                        s.setServiceMode("fail");
                    },
                    DesktopTunnelFailure::serviceStartFailed,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        EXPECT_EQ(e.detail(), test::logTail(s.writableDir() + "/singbox.log"));
                    }},
        FailureCase{"service_start_refused", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        t.serviceStartWait = 300ms;  // a stopped service is waited for to the end
                        s.setServiceMode("refuse");
                    },
                    DesktopTunnelFailure::serviceStartFailed,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        const QStringList exit =
                            s.logLines("[VPN] sc start KestovaVPNService exit=");
                        ASSERT_EQ(exit.size(), 1);
                        EXPECT_TRUE(exit[0].contains("[SC] StartService FAILED 1053:"))
                            << exit[0].toStdString();
                        EXPECT_TRUE(e.detail()->contains("refused by the stand-in"));
                    }},
        FailureCase{"service_stays_start_pending", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings& t) {
                        s.setServiceMode("hang");
                        t.serviceStartWait = 200ms;
                    },
                    DesktopTunnelFailure::serviceStartFailed,
                    [](EngineSandbox& s, const DesktopTunnelException&, int) {
                        EXPECT_TRUE(
                            s.log().contains("[VPN] service did not reach RUNNING (state=2)"));
                        // The teardown stopped the pending service.
                        EXPECT_EQ(s.toolCalls().filter("sc stop").size(), 1);
                    }},
        FailureCase{"service_exits_after_start", windowsTools,
                    [](EngineSandbox& s, DesktopTunnel::Timings&) { s.setServiceMode("exit"); },
                    DesktopTunnelFailure::serviceExited,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        EXPECT_EQ(e.detail(), test::logTail(s.writableDir() + "/singbox.log"));
                        EXPECT_TRUE(e.detail()->endsWith(
                            "FATAL[0002] sing-box exited: service stopped unexpectedly"));
                    }},
        FailureCase{"unit_exits_after_start", systemd,
                    [](EngineSandbox& s, DesktopTunnel::Timings&) { s.setServiceMode("exit"); },
                    DesktopTunnelFailure::serviceExited,
                    [](EngineSandbox& s, const DesktopTunnelException& e, int) {
                        EXPECT_EQ(e.detail(), test::logTail(s.writableDir() + "/singbox.log"));
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Connect, WithoutAResourcesFolderNoCoreStarts) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.resourcesDir = [] { return std::optional<QString>(); };
    options.timings.socksDeadline = 120s;
    auto tunnel = sandbox.makeTunnel(options);

    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->connect(profile(), {}, true, link)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::xrayNotReady);
    EXPECT_TRUE(sandbox.coreStarts().isEmpty());
    EXPECT_FALSE(QFile::exists(sandbox.writableDir() + "/config.json"));
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::disconnectedStatus()});
}

TEST(Connect, StepErrorsBeforeTheCoreRunsPassUnchangedWithoutAStatus) {
    EngineSandbox sandbox;
    sandbox.installService(1);

    // The core executable is missing.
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
    EXPECT_FALSE(tunnel->hasCoreProcess());

    // The profile cannot be written.
    auto options = sandbox.options();
    options.writableDir = [] { return QStringLiteral("/proc/no-such-folder"); };
    auto unwritable = sandbox.makeTunnel(options);
    EXPECT_THROW(runTask(unwritable->connect(profile(), {}, true, link)), std::runtime_error);
    EXPECT_TRUE(sandbox.statuses().isEmpty());
    EXPECT_EQ(sandbox.toolCalls(), QStringList());
}

TEST(Connect, AProfileThatIsNotJsonReachesTheCoreWhichRejectsIt) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    auto options = sandbox.options();
    options.timings.socksDeadline = 120s;
    auto tunnel = sandbox.makeTunnel(options);

    const auto error =
        test::tunnelFailure([&] { runTask(tunnel->connect("{not json", {}, true, link)); });

    ASSERT_TRUE(error);
    EXPECT_EQ(error->failure(), DesktopTunnelFailure::xrayNotReady);
    EXPECT_EQ(readAll(sandbox.writableDir() + "/config.json"), "{not json");
    EXPECT_TRUE(sandbox.log().contains("[xray] exited with code 23"));
    expectTornDown(sandbox, *tunnel);
}

TEST(Connect, ACoreThatListensLateIsWaitedFor) {
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.installService(1);
    sandbox.setCoreMode("late", 300);
    auto tunnel = sandbox.makeTunnel();

    runTask(tunnel->connect(profile(), {}, true, link));
    EXPECT_EQ(sandbox.statuses(), QList{DesktopTunnelStatus::connectedStatus()});

    runTask(tunnel->disconnect());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

TEST(Connect, ASecondConnectWhileACoreRunsStartsNoCoreAndWritesNoProfile) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    auto tunnel = sandbox.makeTunnel();
    runTask(tunnel->connect(profile(), {}, true, link));
    const int firstPort = tunnel->socksPort();
    const QString config = sandbox.writableDir() + "/config.json";
    QFile marker(config);
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    marker.write("marker");
    marker.close();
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
    EXPECT_NE(tunnel->socksPort(), firstPort);
    EXPECT_EQ(sandbox.coreStarts().size(), 1);
    EXPECT_EQ(readAll(config), "marker");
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
    EXPECT_EQ(sandbox.toolCalls(), QStringList({"sc query KestovaVPNService"}));
}

class DisconnectStubbornCore : public testing::TestWithParam<KindCase> {};

TEST_P(DisconnectStubbornCore, ACoreThatIgnoresTerminateIsKilled) {
    EngineSandbox sandbox(GetParam().kind);
    sandbox.installService(1);
    sandbox.setCoreIgnoresTerminate(true);
    auto tunnel = sandbox.makeTunnel();
    runTask(tunnel->connect(profile(), {}, true, link));
    ASSERT_EQ(sandbox.runningCores().size(), 1);

    runTask(tunnel->disconnect());

    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DisconnectStubbornCore,
    testing::Values(KindCase{"windows_tools", ServiceControlKind::windowsTools, "sc"},
                    KindCase{"systemd", ServiceControlKind::systemd, "systemctl"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Disconnect, OnLinuxTheForcedKillEndsThisInstallationsCoresOnly) {
    // The sandbox made last owns the fake service.
    EngineSandbox other(ServiceControlKind::systemd);
    EngineSandbox sandbox(ServiceControlKind::systemd);
    sandbox.installService(1);
    auto tunnel = sandbox.makeTunnel();
    runTask(tunnel->connect(profile(), {}, true, link));

    // A core of this installation the engine did not start (a probe, say) and one of another.
    QProcess ours;
    QProcess theirs;
    for (auto [process, core] :
         {std::pair{&ours, sandbox.corePath()}, std::pair{&theirs, other.corePath()}}) {
        process->start(core, {"run", "-c", "stdin:"});
        ASSERT_TRUE(process->waitForStarted());
        process->write(XrayProfile::probeProfile(link, DesktopTunnel::_ephemeralPort()).toUtf8());
        process->closeWriteChannel();
    }
    ASSERT_TRUE(waitUntil([&] { return other.runningCores().size() == 1; }));

    runTask(tunnel->disconnect());

    EXPECT_TRUE(waitUntil([&] { return ours.state() == QProcess::NotRunning; }));
    EXPECT_TRUE(sandbox.runningCores().isEmpty());
    EXPECT_EQ(theirs.state(), QProcess::Running);
    EXPECT_EQ(other.runningCores().size(), 1);
    theirs.kill();
    theirs.waitForFinished();
}

TEST(AssignPidToJob, RefusalsAndAMissingHandlerAreOnlyLogged) {
    QStringList log;
    const auto logTo = [&](const QString& line) { log << line; };

    runTask(DesktopTunnel::_assignPidToJob(logTo, 4242));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] assignPidToJob(4242) failed: ")) << log[0].toStdString();

    test::DesktopPluginHost host;
    log.clear();
    runTask(DesktopTunnel::_assignPidToJob(logTo, 0));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith("[VPN] assignPidToJob(0) failed: ")) << log[0].toStdString();
    EXPECT_TRUE(log[0].contains("invalid_args")) << log[0].toStdString();
}

}  // namespace
}  // namespace kestova
