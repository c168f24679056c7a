/*
 * Tests the lifecycle service that tears down the VPN session when the application closes or is
 * suspended. Most tests build a ServiceWorld with a loopback server, drive it into a state and
 * then inspect its log, the VPN states it emitted and the sandbox's running cores. The cases are
 * the mapping of Qt application states, a close while idle with a slow probe under way, a close
 * while connected or still connecting, the bound on how long a close waits, and a close when the
 * services are missing from the registry. The log lines defined at the top are matched by count
 * and order to show that teardown runs exactly once.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>

#include "services/app_lifecycle_service.h"
#include "services/service_fixture.h"
#include "support/loopback_http_server.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ServiceWorld;
using test::waitUntil;

// Prefix of the state-change line; the state's name follows it.
const QString changedTo = QStringLiteral("[Lifecycle] App lifecycle state changed to: ");
const QString noSession =
    QStringLiteral("[Lifecycle] No active VPN session at shutdown (reason=lifecycle)");
const QString shuttingDown =
    QStringLiteral("[Lifecycle] Shutting down active VPN session (reason=lifecycle)");
const QString completed = QStringLiteral("[Lifecycle] VPN shutdown completed (reason=lifecycle)");
const QString inProgress =
    QStringLiteral("[Lifecycle] Shutdown already in progress (reason=lifecycle)");

// How Qt's application states read on the desktop: only a suspended application is "paused";
// a hidden or inactive (minimised) one keeps its session.
TEST(AppLifecycle, QtApplicationStatesMapToTheDesktopLifecycle) {
    // Each row gives a Qt state, the lifecycle name logged for it and whether it starts the
    // shutdown.
    const struct {
        Qt::ApplicationState qt;
        const char* state;
        bool tearsDown;
    } cases[] = {
        {Qt::ApplicationActive, "AppLifecycleState.resumed", false},
        {Qt::ApplicationInactive, "AppLifecycleState.inactive", false},
        {Qt::ApplicationHidden, "AppLifecycleState.hidden", false},
        {Qt::ApplicationSuspended, "AppLifecycleState.paused", true},
    };
    for (const auto& c : cases) {
        // A fresh world and service for each case, so the log and the shutdown state do not carry
        // over between cases.
        ServiceWorld w;
        AppLifecycleService lifecycle;
        lifecycle.initialize();
        // Calling initialize twice still logs the initializing line only once.
        lifecycle.initialize();  // once only
        EXPECT_EQ(w.log.count(QStringLiteral("[Lifecycle] Initializing AppLifecycleService")), 1);
        emit qGuiApp->applicationStateChanged(c.qt);
        // Exactly one state-change line is expected for each emitted Qt state.
        EXPECT_EQ(w.log.starting(changedTo), QStringList{changedTo + QString::fromLatin1(c.state)});
        EXPECT_EQ(lifecycle.isShutdownStarted(), c.tearsDown) << c.state;
        // Gives a started teardown up to 200 ms to finish before the next case; the result is not
        // checked.
        waitUntil([&] { return lifecycle.teardownFinished().isDone(); }, 200ms);
    }
}

TEST(AppLifecycle, ClosingWhileIdleOnlyStopsTheProbes) {
    ServiceWorld w;
    AppLifecycleService lifecycle;
    // A probe whose answer is slow: its core is running when the close comes.
    test::LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    endpoint.setHandler([](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{204, "", "text/plain", 3000};
    });
    auto options = w.engine->options();
    options.connectivityUrl = endpoint.url(QStringLiteral("/generate_204")).toString();
    // The engine is rebuilt with its connectivity check pointed at the slow endpoint, and the
    // tunnel service is registered again so the lifecycle service uses this one.
    auto engine = std::make_shared<DesktopTunnel>(DesktopTunnel::LogSink{},
                                                  DesktopTunnel::StatusSink{}, options);
    w.tunnel = std::make_shared<TunnelService>(engine, w.settings, test::shortServiceTimings());
    ServiceRegistry::instance().registerSingleton<TunnelService>(w.tunnel);
    auto probing = w.tunnel->probeConfigUrl(test::loopbackServer(2));
    // The close comes only after the probe is under way.
    ASSERT_TRUE(waitUntil([&] { return engine->probeCount() == 1; }, 3s));

    QElapsedTimer clock;
    clock.start();
    runTask(lifecycle.shutdown());
    // The probe that was cut off yields -1.
    EXPECT_EQ(runTask(std::move(probing)), -1);
    EXPECT_LT(clock.elapsed(), 2000);  // the probe core was killed, not waited for
    // An idle close logs only the detached state and the no-session line, with no teardown lines.
    EXPECT_EQ(w.log.starting(QStringLiteral("[Lifecycle] ")),
              (QStringList{changedTo + QStringLiteral("AppLifecycleState.detached"), noSession}));
    EXPECT_TRUE(w.idle());
    EXPECT_TRUE(w.states.empty());
}

TEST(AppLifecycle, ClosingWhileConnectedTearsTheSessionDownOnceAndWaitsForIt) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.pressConnect();
    ASSERT_EQ(w.vpn->state().linkState, VpnLinkState::connected);
    AppLifecycleService lifecycle;
    lifecycle.initialize();
    // The log and states are cleared so the checks below see only the shutdown.
    w.log.clear();
    w.states.clear();

    // A close and the quit that follows it: one teardown, and the close waits for it.
    auto closing = lifecycle.shutdown();
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::detached);
    runTask(std::move(closing));
    EXPECT_EQ(w.log.count(completed), 1);
    EXPECT_EQ(w.log.count(inProgress), 1);
    // "Shutting down" comes before the disconnect request, and "completed" comes after the tunnel
    // reports that it disconnected.
    EXPECT_LT(w.log.indexOf(shuttingDown),
              w.log.indexOf(QStringLiteral("—— disconnect requested")));
    EXPECT_LT(w.log.indexOf(QStringLiteral("[Tunnel] tunnel disconnected")),
              w.log.indexOf(completed));
    EXPECT_EQ(w.sandbox.serviceState(), 1);
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
    // No "started" event is sent: the link goes down without a disconnecting state.
    EXPECT_EQ(w.states, (std::vector<VpnState>{VpnState{}}));

    // Later notices, and a later close, only log; the close does not wait again.
    lifecycle.didChangeAppLifecycleState(AppLifecycleState::paused);
    QElapsedTimer clock;
    clock.start();
    runTask(lifecycle.shutdown());
    EXPECT_LT(clock.elapsed(), 500);
    // Three "in progress" lines: one from the detached notice, one from the paused notice and one
    // from the second close.
    EXPECT_EQ(w.log.count(inProgress), 3);
    // Still only a single teardown.
    EXPECT_EQ(w.log.count(shuttingDown), 1);
}

TEST(AppLifecycle, ClosingWhileConnectingEndsTheBusyStateThenDisconnects) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.sandbox.setCoreMode("silent");
    AppLifecycleService lifecycle;
    // The connecting state is started by hand and connect is left pending, so the close comes
    // while a core is running but before the link is up.
    w.vpn->add(ConnectingStarted{});
    auto connecting = w.tunnel->connect();
    ASSERT_TRUE(waitUntil([&] { return !w.sandbox.runningCores().isEmpty(); }, 2s));

    runTask(lifecycle.shutdown());
    EXPECT_GE(w.log.indexOf(shuttingDown), 0);
    EXPECT_GE(w.log.indexOf(completed), 0);
    // Two states: the busy state ends while still disconnected, then the default state follows.
    EXPECT_EQ(w.states, (std::vector<VpnState>{VpnState{VpnLinkState::disconnected, true, false},
                                               VpnState{}}));
    // The pending connect is awaited afterwards and leaves the world idle.
    runTask(std::move(connecting));
    EXPECT_TRUE(w.idle());
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
}

// The close waits for the teardown only up to its bound; the teardown itself goes on.
TEST(AppLifecycle, CloseWaitsAtMostTheBound) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.pressConnect();
    auto timings = w.engine->options().timings;
    // An 800 ms stop wait and many pending queries make the service slow to stop, well beyond the
    // 100 ms teardown bound.
    timings.serviceStopWait = 800ms;
    w.engine->setTimings(timings);
    w.sandbox.setPendingQueries(100000);  // the service takes its time to stop
    AppLifecycleService lifecycle({.teardownBound = 100ms});

    QElapsedTimer clock;
    clock.start();
    runTask(lifecycle.shutdown());
    // Well under the 800 ms stop wait, which shows the close returned at its bound instead of
    // waiting for the stop.
    EXPECT_LT(clock.elapsed(), 600);
    // The teardown is still running when the close returns; it then finishes within 5 s and logs
    // completion once.
    EXPECT_FALSE(lifecycle.teardownFinished().isDone());
    EXPECT_TRUE(waitUntil([&] { return lifecycle.teardownFinished().isDone(); }, 5s));
    EXPECT_EQ(w.log.count(completed), 1);
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
}

TEST(AppLifecycle, WithoutTheServicesThereIsNothingToTearDown) {
    test::LogCapture log;
    // The registry is emptied so that neither service can be found.
    ServiceRegistry::instance().reset();
    AppLifecycleService lifecycle;
    runTask(lifecycle.shutdown());
    EXPECT_EQ(log.count(QStringLiteral(
                  "[Lifecycle] TunnelService or VpnBloc not registered, skipping cleanup")),
              1);
    // With nothing to tear down, the teardown counts as finished at once.
    EXPECT_TRUE(lifecycle.teardownFinished().isDone());
}

}  // namespace
}  // namespace kestova
