/*
 * Tests TunnelService inside a ServiceWorld. The world wires the service registry, a server
 * catalogue, a local priority HTTP server and a DesktopTunnel running in an EngineSandbox, and the
 * duration timer reads its clock from w.now. Table tests cover the static helpers: duration
 * formatting, routing categories mapped to rule-set tags, and connect-failure messages in English
 * and Russian. End-to-end tests drive pressConnect and pressDisconnect, then check published
 * VpnStates, snack messages, the captured log, and the sandbox's core starts and service state.
 * Busy-fallback tests shorten one timing so a fallback ends the busy state while engine work goes
 * on, and check how often the fallback warning is logged and whether late engine results still
 * count.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <stdexcept>

#include "links/format_error.h"
#include "services/service_fixture.h"
#include "support/loopback_http_server.h"
#include "tunnel/desktop_tunnel_exception.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ServiceWorld;
using test::waitUntil;

// The prefix of the warning each busy fallback logs; tests compare whole lines, and with these
// short timings the tail reads 0s.
const QString busyFallbackLine = QStringLiteral("[Tunnel] Busy fallback fired after ");

// Expected states are built from a link state and two busy flags, the first set while connecting
// and the second while disconnecting; a disconnect is seen first with the link up and then with it
// down.
VpnState connecting() {
    return VpnState{VpnLinkState::disconnected, true, false};
}
VpnState connected() {
    return VpnState{VpnLinkState::connected, false, false};
}
VpnState disconnectingWhileUp() {
    return VpnState{VpnLinkState::connected, false, true};
}
VpnState disconnectingWhileDown() {
    return VpnState{VpnLinkState::disconnected, false, true};
}

// ---- tables -----------------------------------------------------------------------------------

TEST(TunnelServiceTables, FormatConnectionDuration) {
    // Hours do not wrap at 24 and grow past two digits, for example 100 hours gives 100:00:00; a
    // negative duration shows as zero.
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {0, "00:00:00"},         {59, "00:00:59"},          {60, "00:01:00"},
        {3599, "00:59:59"},      {3600, "01:00:00"},        {3 * 3600 + 4 * 60 + 5, "03:04:05"},
        {24 * 3600, "24:00:00"}, {100 * 3600, "100:00:00"}, {-5, "00:00:00"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TunnelService::formatConnectionDuration(std::chrono::seconds(c.seconds)),
                  QString::fromLatin1(c.text))
            << c.seconds;
    }
}

TEST(TunnelServiceTables, RoutingCategoriesGiveTheUnionOfTheirRuleSets) {
    // Each category maps to a fixed tag list. The result follows the order in which categories are
    // given, keeps each category's own tag order, matches names case-insensitively and drops
    // repeats, as the Ads/ads and doubled russian rows show. streaming and unknown names add
    // nothing, and empty input gives empty output.
    const struct {
        QStringList categories;
        QStringList tags;
    } cases[] = {
        {{}, {}},
        {{"ads"}, {"geosite-category-ads-all"}},
        {{"russian", "banks"},
         {"geosite-tld-ru", "geosite-category-ru", "geosite-mailru", "geoip-ru",
          "geosite-category-bank-ru"}},
        {{"banks", "russian"},
         {"geosite-category-bank-ru", "geosite-tld-ru", "geosite-category-ru", "geosite-mailru",
          "geoip-ru"}},
        {{"adult", "streaming", "Ads", "adult", "ads"},
         {"geosite-category-porn", "geosite-category-ads-all"}},
        {{"russian", "russian"},
         {"geosite-tld-ru", "geosite-category-ru", "geosite-mailru", "geoip-ru"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TunnelService::ruleSetTagsForCategories(c.categories), c.tags)
            << c.categories.join(',').toStdString();
    }
}

TEST(TunnelServiceTables, ConnectFailureMessagesInBothLanguages) {
    // Each engine failure kind is wrapped with a log tail; the exact expected texts show that the
    // tail never appears in the user message.
    const auto failure = [](DesktopTunnelFailure f) {
        return std::make_exception_ptr(DesktopTunnelException(f, QStringLiteral("log tail")));
    };
    // Engine failure kinds map to fixed texts, with serviceStartFailed and serviceExited sharing
    // one. Any other std::exception, and FormatError, has its message appended after a generic
    // prefix, and FormatError's second argument is left out. A thrown value that is not an
    // exception, such as 42, gives unknown error.
    const struct {
        std::exception_ptr error;
        const char* english;
        const char* russian;
    } cases[] = {
        {failure(DesktopTunnelFailure::serviceNotInstalled),
         "The VPN service is not installed. Please reinstall the app.",
         "Служба VPN не установлена. Переустановите приложение."},
        {failure(DesktopTunnelFailure::serviceStartFailed),
         "Could not start the VPN service. See \"Connection logs\" for details.",
         "Не удалось запустить службу VPN. Подробности — в «Логах подключения»."},
        {failure(DesktopTunnelFailure::serviceExited),
         "Could not start the VPN service. See \"Connection logs\" for details.",
         "Не удалось запустить службу VPN. Подробности — в «Логах подключения»."},
        {failure(DesktopTunnelFailure::xrayNotReady),
         "The VPN core failed to start. Check your antivirus and firewall.",
         "Ядро VPN не запустилось. Проверьте антивирус и брандмауэр."},
        {std::make_exception_ptr(std::runtime_error("cannot write config.json")),
         "Could not connect: cannot write config.json",
         "Не удалось подключиться: cannot write config.json"},
        {std::make_exception_ptr(
             FormatError(QStringLiteral("missing host"), QStringLiteral("vless://secret@"))),
         "Could not connect: missing host", "Не удалось подключиться: missing host"},
        {std::make_exception_ptr(42), "Could not connect: unknown error",
         "Не удалось подключиться: unknown error"},
    };
    for (const auto& c : cases) {
        // The language is read at call time, so it is switched between the two calls, then reset
        // to system after the loop so later tests are not affected.
        AppLanguageScope::setCurrent(AppLanguage::english);
        EXPECT_EQ(TunnelService::_connectFailureMessage(c.error), QString::fromUtf8(c.english));
        AppLanguageScope::setCurrent(AppLanguage::russian);
        EXPECT_EQ(TunnelService::_connectFailureMessage(c.error), QString::fromUtf8(c.russian));
    }
    AppLanguageScope::setCurrent(AppLanguage::system);
}

// ---- connect and disconnect end to end -------------------------------------------------------

TEST(TunnelService, ConnectsAndDisconnectsEndToEnd) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2, "de:Berlin"), test::loopbackServer(3, "nl:Amsterdam")});
    w.pick(1);
    // streaming contributes no tags, so only the russian and banks rule sets are expected in the
    // engine log below.
    runTask(w.settings->setRoutingCategories({"russian", "banks", "streaming"}));
    QSignalSpy durationChanges(w.tunnel.get(), &TunnelService::durationTextChanged);

    w.pressConnect();
    EXPECT_EQ(w.states, (std::vector<VpnState>{connecting(), connected()}));
    ASSERT_EQ(w.sandbox.coreStarts().size(), 1);
    EXPECT_TRUE(w.sandbox.coreStarts()[0].profile.contains(QStringLiteral("127.0.0.3")));
    EXPECT_EQ(w.sandbox.serviceState(), 4);  // running
    EXPECT_TRUE(w.snacks.isEmpty());
    // The session marker, the tags in their union order, the engine's status, the result.
    const int marker = w.log.indexOf(QStringLiteral("—— connect Amsterdam"));
    ASSERT_GE(marker, 0);
    // Takes the fifth space-separated word of each engine rule-set line, which is the .srs file
    // name; the names must come in ruleSetTagsForCategories order.
    QStringList skipped;
    for (const QString& line : w.log.starting(QStringLiteral("[Tunnel Desktop] [TUN] rule-set "))) {
        skipped << line.section(u' ', 4, 4);
    }
    EXPECT_EQ(skipped,
              (QStringList{"geosite-tld-ru.srs", "geosite-category-ru.srs", "geosite-mailru.srs",
                           "geoip-ru.srs", "geosite-category-bank-ru.srs"}));
    // Order in the log: session marker, then the engine's connected status, then the service's own
    // tunnel-started line.
    const int status = w.log.indexOf(
        QStringLiteral("[Tunnel Desktop] DesktopTunnelStatus(duration: 0:00:00.000000, "
                       "state: DesktopConnectionState.connected"));
    EXPECT_GT(status, marker);
    EXPECT_GT(w.log.indexOf(QStringLiteral("[Tunnel] tunnel started")), status);

    // The timer runs while connected, from the wall clock.
    EXPECT_EQ(w.tunnel->durationText(), QStringLiteral("00:00:00"));
    // The duration comes from the injected clock, so moving w.now ahead by 3h 4m 5s makes the next
    // 10 ms tick show 03:04:05 without real waiting.
    w.now = w.now.addSecs(3 * 3600 + 4 * 60 + 5);
    EXPECT_TRUE(waitUntil([&] { return w.tunnel->durationText() == QStringLiteral("03:04:05"); }));
    EXPECT_GE(durationChanges.size(), 1);

    w.states.clear();
    w.log.clear();
    // States and log were cleared first, so only the disconnect's transitions and lines are
    // compared, and the disconnect marker must be the first log line.
    w.pressDisconnect();
    // The engine's disconnected status does not end the disconnecting state ...
    EXPECT_EQ(w.states, (std::vector<VpnState>{disconnectingWhileUp(), disconnectingWhileDown()}));
    EXPECT_EQ(w.tunnel->durationText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(w.log.indexOf(QStringLiteral("—— disconnect requested")), 0);
    EXPECT_GE(w.log.indexOf(QStringLiteral("[Tunnel] tunnel disconnected")), 0);
    // ... the short fallback after the teardown does, with its warning.
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }));
    // Exactly one fallback warning: the 40 ms disconnectedFallback after teardown is what ends the
    // disconnecting state.
    EXPECT_EQ(w.log.starting(busyFallbackLine),
              QStringList{busyFallbackLine + QStringLiteral("0s")});
    EXPECT_EQ(w.sandbox.serviceState(), 1);
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());

    // The timer stays at zero once disconnected.
    const qsizetype changes = durationChanges.size();
    w.now = w.now.addSecs(50);
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(w.tunnel->durationText(), QStringLiteral("00:00:00"));
    EXPECT_EQ(durationChanges.size(), changes);
}

TEST(TunnelService, ConnectWithoutAUsableSelectionDoesNotReachTheEngine) {
    // With no RootNavigation registered, the Add a key first snack is recorded. With a registered
    // navigation that has no screen, the snack is skipped. Either way the connect is cancelled and
    // logged before any core starts.
    for (const bool screen : {true, false}) {
        ServiceWorld w;
        // Without a screen to show it the message is skipped; the rest is the same.
        auto navigation = std::make_shared<RootNavigation>();
        if (!screen) ServiceRegistry::instance().registerSingleton<RootNavigation>(navigation);
        EXPECT_EQ(navigation->hasScreen(), false);
        w.pressConnect();  // no servers at all
        EXPECT_EQ(w.snacks, screen ? QStringList{"Add a key first"} : QStringList{});
        EXPECT_GE(
            w.log.indexOf(QStringLiteral("[Tunnel] No usable server selection; connect cancelled")),
            0);
        EXPECT_TRUE(w.idle());
        EXPECT_TRUE(w.sandbox.coreStarts().isEmpty());
    }
}

// Each failure of the real engine ends in its message, the finishing event and nothing left
// running.
TEST(TunnelService, EngineFailuresEndInTheirMessage) {
    // Each arrange step breaks the sandbox or the engine before connecting; only the start of the
    // snack is compared, so extra detail after the fixed text is allowed.
    const struct {
        const char* name;
        std::function<void(ServiceWorld&)> arrange;
        const char* snack;
    } cases[] = {
        {"not installed", [](ServiceWorld& w) { w.sandbox.uninstallService(); },
         "The VPN service is not installed. Please reinstall the app."},
        {"start failed", [](ServiceWorld& w) { w.sandbox.setServiceMode("fail"); },
         "Could not start the VPN service. See \"Connection logs\" for details."},
        {"exited", [](ServiceWorld& w) { w.sandbox.setServiceMode("exit"); },
         "Could not start the VPN service. See \"Connection logs\" for details."},
        {"core exits", [](ServiceWorld& w) { w.sandbox.setCoreMode("exit"); },
         "The VPN core failed to start. Check your antivirus and firewall."},
        {"profile not writable",
         [](ServiceWorld& w) {
             // The engine is passed to TunnelService at construction, so an unwritable directory
             // needs a rebuilt engine and a new service, registered in place of the fixture's.
             auto options = w.engine->options();
             options.writableDir = [] { return QStringLiteral("/nonexistent/kestova-test"); };
             w.engine = std::make_shared<DesktopTunnel>(DesktopTunnel::LogSink{},
                                                        DesktopTunnel::StatusSink{}, options);
             w.tunnel =
                 std::make_shared<TunnelService>(w.engine, w.settings, test::shortServiceTimings());
             ServiceRegistry::instance().registerSingleton<TunnelService>(w.tunnel);
         },
         "Could not connect: cannot write /nonexistent/kestova-test/config.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceWorld w;
        w.setCatalog({test::loopbackServer(2)});
        w.pick(0);
        c.arrange(w);
        w.pressConnect();
        ASSERT_EQ(w.snacks.size(), 1);
        EXPECT_TRUE(w.snacks[0].startsWith(QString::fromUtf8(c.snack)))
            << w.snacks[0].toStdString();
        EXPECT_TRUE(w.idle());
        // Each failure logs exactly one error line and leaves the tunnel idle, with no running
        // core and the timer at zero.
        EXPECT_EQ(w.log.count(QStringLiteral("Error connecting to VPN")), 1);
        EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
        EXPECT_EQ(w.tunnel->durationText(), QStringLiteral("00:00:00"));
    }
}

// ---- busy fallbacks ---------------------------------------------------------------------------

TEST(TunnelService, ConnectFallbackEndsAHangingServerResolution) {
    auto timings = test::shortServiceTimings();
    // Only the resolve fallback is shortened, to 60 ms; the priority service answers after 400 ms
    // with a 503, so the fallback fires first.
    timings.connectResolveFallback = 60ms;
    ServiceWorld w(timings);
    w.setCatalog({test::loopbackServer(2)});
    // "Fastest", and the priority service answers late, and badly.
    w.priorityAnswer = {503, "", "text/plain", 400};
    // Connect is started without runTask, so the test can watch the fallback end the connecting
    // state while the task is still waiting.
    w.vpn->add(ConnectingStarted{});
    auto connecting = w.tunnel->connect();
    ASSERT_TRUE(waitUntil([&] { return !w.vpn->state().isConnecting; }, 2s));
    // The fallback's snack comes first; finishing the task later adds the Fastest failure message
    // caused by the late 503.
    EXPECT_EQ(w.snacks, QStringList{"Check your internet connection"});
    EXPECT_EQ(w.log.starting(busyFallbackLine),
              QStringList{busyFallbackLine + QStringLiteral("0s")});
    runTask(std::move(connecting));
    EXPECT_EQ(w.snacks, (QStringList{"Check your internet connection",
                                     "Network problems. Try to choose a server manually."}));
    EXPECT_TRUE(w.idle());
    EXPECT_TRUE(w.sandbox.coreStarts().isEmpty());
}

TEST(TunnelService, ConnectFallbackEndsAHangingTunnelStartThatStillReportsLater) {
    auto timings = test::shortServiceTimings();
    // The start fallback, 60 ms, is shorter than the core's 400 ms delay, so connecting ends while
    // the engine is still starting.
    timings.connectStartFallback = 60ms;
    ServiceWorld w(timings);
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.sandbox.setCoreMode("late", 400);  // the core listens only after 400 ms
    w.vpn->add(ConnectingStarted{});
    auto connecting = w.tunnel->connect();
    ASSERT_TRUE(waitUntil([&] { return !w.vpn->state().isConnecting; }, 2s));
    EXPECT_EQ(w.snacks, QStringList{"Check your internet connection"});
    EXPECT_EQ(w.vpn->state().linkState, VpnLinkState::disconnected);
    // The engine goes on and its success still counts.
    runTask(std::move(connecting));
    // A success that arrives after the fallback still publishes connected, and the fallback
    // warning appears only once.
    EXPECT_EQ(w.vpn->state(), connected());
    EXPECT_EQ(w.log.count(busyFallbackLine), 1);
    w.pressDisconnect();
    EXPECT_TRUE(waitUntil([&] { return w.idle(); }));
}

TEST(TunnelService, DisconnectFallbackEndsAHangingTeardown) {
    auto timings = test::shortServiceTimings();
    timings.disconnectFallback = 60ms;
    ServiceWorld w(timings);
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.pressConnect();
    ASSERT_EQ(w.vpn->state(), connected());
    // The service takes long to stop: every query still sees STOP_PENDING, up to the stop wait.
    auto options = w.engine->options();
    options.timings.serviceStopWait = 500ms;
    w.engine->setTimings(options.timings);
    w.sandbox.setPendingQueries(100000);

    w.vpn->add(DisconnectingStarted{});
    QElapsedTimer clock;
    clock.start();
    auto disconnecting = w.tunnel->disconnect();
    ASSERT_TRUE(waitUntil([&] { return w.idle(); }, 2s));
    // Finishing well under the 500 ms stop wait shows that the fallback, not the teardown, made
    // the state idle.
    EXPECT_LT(clock.elapsed(), 450);  // ended by the fallback, not by the teardown
    runTask(std::move(disconnecting));
    // When the teardown ends, the later fallback finds the state already idle, so the warning
    // count stays at one and no snack appears.
    waitUntil([] { return false; }, 100ms);  // the post-teardown fallback finds nothing to end
    EXPECT_EQ(w.log.starting(busyFallbackLine),
              QStringList{busyFallbackLine + QStringLiteral("0s")});
    EXPECT_TRUE(w.snacks.isEmpty());
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
}

// A disconnect while the engine is still starting: the connect's fallback never fires, the
// engine's connect ends with the core gone, and nothing stays busy or running.
TEST(TunnelService, DisconnectWhileTheEngineConnectsMakesTheConnectFallbackInert) {
    auto timings = test::shortServiceTimings();
    // The core never listens, so without the disconnect this 150 ms fallback would fire and show
    // its snack.
    timings.connectStartFallback = 150ms;
    ServiceWorld w(timings);
    w.setCatalog({test::loopbackServer(2)});
    w.pick(0);
    w.sandbox.setCoreMode("silent");  // never listens
    w.vpn->add(ConnectingStarted{});
    auto connecting = w.tunnel->connect();
    // Waits until a core process runs, so the disconnect lands while the engine is inside its
    // connect.
    ASSERT_TRUE(waitUntil([&] { return !w.sandbox.runningCores().isEmpty(); }, 2s));
    runTask(w.tunnel->disconnect());
    runTask(std::move(connecting));
    waitUntil([] { return false; }, 300ms);  // past the connect fallback's time
    EXPECT_EQ(w.log.count(busyFallbackLine), 0);
    EXPECT_FALSE(w.snacks.contains(QStringLiteral("Check your internet connection")));
    // The engine's connect fails because the core was stopped under it, and this is reported with
    // the core-start message, not the busy-fallback one.
    EXPECT_EQ(w.snacks,
              QStringList{"The VPN core failed to start. Check your antivirus and firewall."});
    EXPECT_TRUE(w.idle());
    EXPECT_TRUE(w.sandbox.runningCores().isEmpty());
}

// A disconnect (the shutdown flow) while the server is still being resolved: the connect must
// not bring the tunnel up behind the teardown, nor take over the teardown's fallback.
TEST(TunnelService, ConnectSupersededWhileResolvingNeverStartsTheEngine) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2)});
    // The priority answer is delayed by 200 ms, which leaves time to finish connecting and
    // disconnect while resolution is still pending.
    w.priorityAnswer = {200, R"(["127.0.0.2"])", "application/json", 200};
    w.vpn->add(ConnectingStarted{});
    auto connecting = w.tunnel->connect();
    // ConnectingFinished and a full disconnect both run before resolution ends, so the connect
    // that resumes afterwards must stop before starting the engine.
    w.vpn->add(ConnectingFinished{});
    runTask(w.tunnel->disconnect());
    runTask(std::move(connecting));
    EXPECT_GE(
        w.log.indexOf(QStringLiteral("[Tunnel] Connect superseded before the tunnel started")), 0);
    EXPECT_TRUE(w.sandbox.coreStarts().isEmpty());
    EXPECT_EQ(w.sandbox.serviceState(), 1);
    EXPECT_TRUE(w.idle());
    EXPECT_TRUE(w.snacks.isEmpty());
}

// ---- "Fastest" --------------------------------------------------------------------------------

TEST(TunnelService, FastestConnectsThroughThePriorityService) {
    ServiceWorld w;
    w.setCatalog({test::loopbackServer(2), test::loopbackServer(3), test::loopbackServer(4)});
    w.priorityAnswer = {200, R"(["127.0.0.9", "127.0.0.4", "127.0.0.3"])", "application/json"};
    std::vector<ServerCatalogStatus> catalogStatuses;
    QObject::connect(w.selection.get(), &ServerSelectionBloc::stateChanged,
                     [&] { catalogStatuses.push_back(w.selection->state().status); });
    w.pressConnect();
    EXPECT_EQ(w.vpn->state(), connected());
    ASSERT_EQ(w.sandbox.coreStarts().size(), 1);
    EXPECT_TRUE(w.sandbox.coreStarts()[0].profile.contains(QStringLiteral("127.0.0.4")));
    EXPECT_GE(w.log.indexOf(QStringLiteral("[Tunnel] Fastest connect via priority host 127.0.0.4")),
              0);
    ASSERT_TRUE(waitUntil([&] { return w.selection->state().fastestTarget().has_value(); }));
    EXPECT_EQ(w.selection->state().fastestTarget()->host(), QStringLiteral("127.0.0.4"));
    ASSERT_FALSE(catalogStatuses.empty());
    EXPECT_EQ(catalogStatuses.front(), ServerCatalogStatus::loading);  // shown while resolving
    EXPECT_EQ(w.selection->state().status, ServerCatalogStatus::ready);
    // The fastest target shown in the selection comes from the same single priority request the
    // connect made.
    EXPECT_EQ(w.priority.requestCount(), 1);
    w.pressDisconnect();
}

TEST(TunnelService, FastestWithoutAnAnswerNamesTheReason) {
    // Fastest fails on a 503, on a body that is not a list of host strings, and on a catalogue
    // whose only server is not regular; only the last has its own message.
    const struct {
        const char* name;
        QStringList links;
        test::LocalHttpServer::Response priority;
        const char* snack;
    } cases[] = {
        {"priority service down",
         {test::loopbackServer(2)},
         {503, "", "text/plain"},
         "Network problems. Try to choose a server manually."},
        {"unreadable answer",
         {test::loopbackServer(2)},
         {200, "[1]", "application/json"},
         "Network problems. Try to choose a server manually."},
        {"no regular servers",
         {test::loopbackServer(2, "S&Streaming")},
         {200, R"(["127.0.0.2"])", "application/json"},
         "No regular servers. Choose a server from the list manually."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceWorld w;
        w.setCatalog(c.links);
        w.priorityAnswer = c.priority;
        w.pressConnect();
        EXPECT_EQ(w.snacks, QStringList{QString::fromUtf8(c.snack)});
        EXPECT_TRUE(w.idle());
        EXPECT_TRUE(w.sandbox.coreStarts().isEmpty());
        // After a failed resolution the catalogue status must return to ready, not stay at
        // loading.
        EXPECT_TRUE(
            waitUntil([&] { return w.selection->state().status == ServerCatalogStatus::ready; }));
    }
}

// ---- probes -----------------------------------------------------------------------------------

TEST(TunnelService, ProbesAreCappedAndFailuresAreMinusOne) {
    ServiceWorld w;
    test::LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    // A local endpoint becomes the connectivity URL, so its answers decide probe results; the
    // engine is rebuilt with these options and used by separate TunnelService instances.
    auto options = w.engine->options();
    options.connectivityUrl = endpoint.url(QStringLiteral("/generate_204")).toString();
    w.engine = std::make_shared<DesktopTunnel>(DesktopTunnel::LogSink{},
                                               DesktopTunnel::StatusSink{}, options);
    TunnelService tunnel(w.engine, w.settings, test::shortServiceTimings());
    const QString link = test::loopbackServer(2);

    // The endpoint's normal answer gives a non-negative result, and a 502 answer gives -1.
    EXPECT_GE(runTask(tunnel.probeConfigUrl(link)), 0);
    endpoint.respondWith(502);
    EXPECT_EQ(runTask(tunnel.probeConfigUrl(link)), -1);

    // The endpoint answers after the cap: -1 at the cap, though the probe itself would answer.
    auto timings = test::shortServiceTimings();
    // The capped service gives up at 300 ms while the endpoint delays its 204 by 3000 ms;
    // finishing under 2500 ms shows the cap ended the probe.
    timings.probeCap = 300ms;
    TunnelService capped(w.engine, w.settings, timings);
    endpoint.setHandler([](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{204, "", "text/plain", 3000};
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(runTask(capped.probeConfigUrl(link)), -1);
    EXPECT_LT(clock.elapsed(), 2500);
    // The probe core that outlived the cap goes with stopProbes.
    capped.stopProbes();
    EXPECT_TRUE(waitUntil([&] { return w.sandbox.runningCores().isEmpty(); }, 3s));
}

}  // namespace
}  // namespace kestova
