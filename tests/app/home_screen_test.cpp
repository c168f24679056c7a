/*
 * Tests the home screen. The pure rules it shows (power rail state, level bar heights,
 * current-server display, traffic bar colour, routing chip toggling, flag URLs, legal page links)
 * are called directly. The fixture tests start the whole app in a QQuickView, fed by a local HTTP
 * server whose body, content type and headers each test sets before start(). start() runs appMain
 * with DI set up and can first fetch and store a subscription. Tests then find QML items by
 * objectName through the visual tree, read their properties, click their centres and poll with
 * waitUntil for asynchronous updates. The registry, language and theme are process-wide, so SetUp
 * and TearDown reset them around every fixture test.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/theme/appearance.h"
#include "data/data_sources/local_data_source.h"
#include "data/repositories/subscription_repository.h"
#include "main.h"
#include "presentation/home/current_server_model.h"
#include "presentation/home/legal_pages.h"
#include "presentation/home/power_row_model.h"
#include "presentation/home/routing_chips_model.h"
#include "presentation/home/traffic_model.h"
#include "presentation/widgets/country_flag_source.h"
#include "support/catalog_fixture.h"
#include "support/fake_platform.h"
#include "support/local_http_server.h"
#include "support/run_task.h"
#include "support/stand_in_engine.h"
#include "wiring/injection.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

// Used with TrafficQuota::bytesPerGiB to build byte amounts; for example, 10 GiB minus 5 * MiB is
// the "5 MB left" case.
constexpr qint64 MiB = 1024 * 1024;

// Builds a regular-category server whose id is also passed as the two trailing constructor
// arguments. Country defaults to "de", so only the Amsterdam server passes one.
Server server(const QString& id, const QString& name, const QString& country = "de") {
    return Server(id, std::nullopt, country, name, Server::regularCategory, id, id);
}

// The app as it starts, in a 480 × 820 window, with a local subscription service whose answer
// each test sets.
class HomeScreenTest : public ::testing::Test {
protected:
    // The registry is cleared first so that services built by an earlier test do not carry over
    // into this one.
    void SetUp() override {
        ServiceRegistry::instance().reset();
        // The handler captures this and reads body, contentType and headers when a request
        // arrives, not when it is installed. So serve() or a field assignment made later, even
        // mid-test, changes what the next fetch receives.
        subscription.setHandler([this](const test::LocalHttpServer::Request&) {
            return test::LocalHttpServer::Response{200, body, contentType, 0, headers};
        });
        // Every later fetch depends on this server, so a failed start ends the test here.
        ASSERT_TRUE(subscription.start());
        // The vendor's priority list comes from here too (it answers 404): no test goes out.
        qputenv("KESTOVA_VENDOR_URL", subscription.url("/vendor").toString().toUtf8());
        // The view must exist before start(), because appMain loads the UI into it.
        view = std::make_unique<QQuickView>();
        view->setResizeMode(QQuickView::SizeRootObjectToView);  // as the host sets it
        // Click positions come from item geometry, so a fixed window size keeps layouts and tap
        // points the same from run to run.
        view->resize(480, 820);
    }
    void TearDown() override {
        // The view is destroyed while the registry still holds the services it was built on; only
        // then is the registry cleared.
        view.reset();
        ServiceRegistry::instance().reset();
        qunsetenv("KESTOVA_VENDOR_URL");
        // Language and theme are process-wide, and some tests change them, so both go back to
        // system for the next test.
        AppLanguageScope::setCurrent(AppLanguage::system);
        AppearanceScope::setTheme(AppThemeId::system);
    }

    // A negative value leaves that key out of the JSON, which models a subscription with no quota
    // data. A limit of 0 is sent as is and shows as unlimited in the traffic test. The expiry is
    // far in the future, so the key stays valid.
    void serve(qint64 limit, qint64 used) {
        QJsonObject extra;
        if (limit >= 0) extra.insert("traffic_limit_bytes", limit);
        if (used >= 0) extra.insert("traffic_used_bytes", used);
        body = test::subscriptionBody(
            {test::vless("de.example", "Frankfurt"), test::vless("nl.example", "Amsterdam")},
            "2099-01-01T00:00:00Z", extra);
    }
    // Starts the app and, with `key`, stores a subscription from the local service first.
    void start(bool key = true) {
        // runTask blocks until appMain's task completes. The lambda runs inside startup: DI is
        // initialised first, because the repository is fetched from the registry it fills. With
        // key, a subscription is then fetched from /sub and stored, so the app starts holding a
        // key.
        test::runTask(appMain(*view, {.preload = 2000ms}, [this, key] {
            initializeDi();
            if (key) {
                auto repository = ServiceRegistry::instance().get<SubscriptionRepository>();
                auto result =
                    test::runTask(repository->fetchFromUrl(subscription.url("/sub").toString()));
                ASSERT_TRUE(result.isSuccess());
            }
        }));
        // A null root object means the QML did not load, and every later lookup would fail.
        ASSERT_NE(view->rootObject(), nullptr);
    }
    // Through the visual tree: items a Repeater makes are not QObject children of anything.
    static QQuickItem* findIn(QQuickItem* item, const QString& name) {
        // Depth-first, in child order; the first item with the name wins, so names are expected to
        // be unique within the tree.
        if (!item) return nullptr;
        if (item->objectName() == name) return item;
        for (QQuickItem* child : item->childItems()) {
            if (QQuickItem* found = findIn(child, name)) return found;
        }
        return nullptr;
    }
    // Each call searches from the root again, so items a Loader or Repeater recreated are found
    // anew rather than through a stale pointer.
    QQuickItem* find(const QString& name) const { return findIn(view->rootObject(), name); }
    QQuickItem* waitFor(const QString& name) const {
        QQuickItem* item = nullptr;
        // Waits until the item exists and is visible. On timeout it returns whatever was last
        // found: nullptr, or an item that is still invisible.
        test::waitUntil([&] { return (item = find(name)) != nullptr && item->isVisible(); });
        return item;
    }
    QString text(const QString& name) const {
        QQuickItem* item = find(name);
        // A missing item yields an empty string, so a text comparison fails instead of
        // dereferencing null.
        return item ? item->property("text").toString() : QString();
    }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        // QTest::mouseClick takes window coordinates, so the item's centre is mapped to the scene
        // using its current geometry, which is the layout as of the last polish.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    static void resume() {
        // Inactive then Active is emitted, so the app sees a transition into the foreground, as on
        // a return from the background.
        emit qGuiApp->applicationStateChanged(Qt::ApplicationInactive);
        emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    }
    // Looked up on each call and only valid after start() has run initializeDi.
    std::shared_ptr<VpnBloc> vpn() const { return ServiceRegistry::instance().get<VpnBloc>(); }

    // Declared first, so it is destroyed after the server and the view; members are destroyed in
    // reverse order.
    test::TestEnvironment env;
    test::LocalHttpServer subscription;
    QByteArray body;
    // JSON by default; the list-subscription test switches it to text/plain.
    QByteArray contentType = "application/json";
    // Empty by default; the list test adds a Subscription-Userinfo header.
    QList<std::pair<QByteArray, QByteArray>> headers;
    std::unique_ptr<QQuickView> view;
};

// Only the plain disconnected state maps to off, and only the plain connected state maps to on.
// Setting either boolean gives connecting, whatever the link state.
TEST(PowerRow, StateRuleAndLevelBars) {
    struct Case {
        VpnState state;
        PowerRailState expected;
    };
    const Case cases[] = {
        {{VpnLinkState::disconnected, false, false}, PowerRailState::off},
        {{VpnLinkState::connected, false, false}, PowerRailState::on},
        {{VpnLinkState::disconnected, true, false}, PowerRailState::connecting},
        {{VpnLinkState::connected, false, true}, PowerRailState::connecting},
        {{VpnLinkState::connected, true, false}, PowerRailState::connecting},
    };
    for (const Case& c : cases) EXPECT_EQ(powerRailStateOf(c.state), c.expected);

    // Bar 0 rises from its low to its high height over half a cycle and falls back; bars 1
    // and 2 run a third of a cycle later each. Bar 1 is taller at rest than at its peak.
    EXPECT_DOUBLE_EQ(PowerRowModel::levelBarHeight(0, 0.0, 7, 19), 7);
    // At a quarter cycle bar 0 is midway between 7 and 19, so 13. It reaches 19 at half a cycle
    // and is back at 13 at three quarters.
    EXPECT_DOUBLE_EQ(PowerRowModel::levelBarHeight(0, 0.25, 7, 19), 13);
    EXPECT_DOUBLE_EQ(PowerRowModel::levelBarHeight(0, 0.5, 7, 19), 19);
    EXPECT_DOUBLE_EQ(PowerRowModel::levelBarHeight(0, 0.75, 7, 19), 13);
    // Low 16 and high 6 are not reordered: the span 6 - 16 = -10 is applied as it stands, so the
    // bar sits 10 * 0.66 below 16.
    EXPECT_NEAR(PowerRowModel::levelBarHeight(1, 0.0, 16, 6), 16 - 10 * 0.66, 1e-9);
    EXPECT_NEAR(PowerRowModel::levelBarHeight(2, 0.0, 10, 22), 10 + 12 * (2 - 1.32), 1e-9);
    EXPECT_NEAR(PowerRowModel::levelBarHeight(2, 0.9, 10, 22), 10 + 12 * 2 * (1 - 0.56), 1e-9);
}

// The display shows the picked server if it is still listed, otherwise the fastest target if that
// is listed, otherwise nothing. The caption is set only when the shown server came from the
// fastest target. Example: picked "gone" with target "b" shows b with the caption.
TEST(CurrentServerRow, FastestModeCaptionRules) {
    const Server de = server("a", "Frankfurt");
    const Server nl = server("b", "Amsterdam", "nl");
    struct Case {
        const char* what;
        std::optional<QString> picked;
        std::optional<QString> fastestTarget;
        std::optional<QString> shown;
        bool fastestCaption;
    };
    const Case cases[] = {
        {"fastest, target unresolved", std::nullopt, std::nullopt, std::nullopt, false},
        {"fastest, target resolved", std::nullopt, "b", "b", true},
        {"fastest, target no longer listed", std::nullopt, "gone", std::nullopt, false},
        {"picked server", "a", std::nullopt, "a", false},
        {"picked server removed since", "gone", "b", "b", true},
        {"picked server removed, no target", "gone", std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        ServerSelectionState state;
        // Every case has the same two servers, a ready catalog and no gate, so only picked and
        // target vary.
        state.servers = {de, nl};
        state.isGated = false;
        state.status = ServerCatalogStatus::ready;
        state.selectedId = c.picked;
        state.fastestTargetId = c.fastestTarget;
        const CurrentServerDisplay display = CurrentServerDisplay::of(state);
        // The shown server's id is compared as an optional, so "no server" and nullopt match.
        EXPECT_EQ(display.server ? std::optional(display.server->id()) : std::nullopt, c.shown)
            << c.what;
        EXPECT_EQ(display.fastestCaption(), c.fastestCaption) << c.what;
    }
}

// Red covers 5 MiB left, nothing left and over the limit. Yellow covers 500 MiB left and the "just
// at the red line" case, which pins that boundary to the yellow side. Green covers 2 of 10 GiB
// left, and unlimited whatever the amount used.
TEST(TrafficBlock, ColourRule) {
    struct Case {
        const char* what;
        // Built as kind, used bytes, limit bytes; an unlimited quota carries limit 0.
        TrafficQuota quota;
        TrafficBarColor expected;
    };
    const qint64 gib = TrafficQuota::bytesPerGiB;
    const Case cases[] = {
        {"5 MB left",
         {TrafficQuotaKind::limited, 10 * gib - 5 * MiB, 10 * gib},
         TrafficBarColor::red},
        {"all used", {TrafficQuotaKind::limited, 10 * gib, 10 * gib}, TrafficBarColor::red},
        {"over the limit", {TrafficQuotaKind::limited, 11 * gib, 10 * gib}, TrafficBarColor::red},
        {"500 MB left",
         {TrafficQuotaKind::limited, 10 * gib - 500 * MiB, 10 * gib},
         TrafficBarColor::yellow},
        {"just at the red line",
         {TrafficQuotaKind::limited, gib - 5368709, gib},
         TrafficBarColor::yellow},
        {"2 GiB left", {TrafficQuotaKind::limited, 8 * gib, 10 * gib}, TrafficBarColor::green},
        {"unlimited", {TrafficQuotaKind::unlimited, 50 * gib, 0}, TrafficBarColor::green},
    };
    for (const Case& c : cases) EXPECT_EQ(trafficBarColorOf(c.quota), c.expected) << c.what;
}

// A toggle that removes a category keeps the rest in order. A toggle that adds one appends it, so
// "russian" returns at the end, not at its old front position.
TEST(RoutingChips, ToggleKeepsStoredOrderAndAppends) {
    QStringList set{"russian", "banks"};
    set = toggledRoutingCategories(set, "ads");
    EXPECT_EQ(set, (QStringList{"russian", "banks", "ads"}));
    set = toggledRoutingCategories(set, "russian");
    EXPECT_EQ(set, (QStringList{"banks", "ads"}));
    set = toggledRoutingCategories(set, "russian");
    EXPECT_EQ(set, (QStringList{"banks", "ads", "russian"}));
}

TEST(CountryFlag, SourcesAndFallbacks) {
    // With the variable unset, URLs point at the bundled flag images through the image provider.
    qunsetenv("KESTOVA_FLAGS_URL");
    struct Case {
        QString code;
        QString url;
        QString badge;
    };
    // The code is trimmed and lowercased for the path, and uppercased for the badge. Anything
    // other than two ASCII letters, or a pair with no bundled file, gives an empty URL and leaves
    // the badge. Badges keep at most three characters: "verylongcode" becomes "VER".
    const Case bundled[] = {
        {"de", "image://kestova/assets/flags/1x1/de.svg?round=1", "DE"},
        {" NL ", "image://kestova/assets/flags/1x1/nl.svg?round=1", "NL"},
        {"zz", "", "ZZ"},    // no such flag: the badge stays
        {"deu", "", "DEU"},  // not two letters
        {"..", "", ".."},    // never part of a path
        {"d/", "", "D/"},
        {"\u00e9s", "", "\u00c9S"},  // letters, but not ASCII ones
        {"verylongcode", "", "VER"},
    };
    for (const Case& c : bundled) {
        // The code is streamed so that a failure names the case.
        EXPECT_EQ(CountryFlagSource::imageUrl(c.code), c.url) << c.code.toStdString();
        EXPECT_EQ(CountryFlagSource::badgeText(c.code), c.badge) << c.code.toStdString();
    }
    EXPECT_TRUE(CountryFlagSource::isBlank("  "));
    EXPECT_FALSE(CountryFlagSource::isBlank("de"));

    // With a base URL set, a flag URL is the base plus the lowercased code plus ".svg". There is
    // no bundled-file check, so "zz" still gets one, but path characters are still refused.
    qputenv("KESTOVA_FLAGS_URL", "http://127.0.0.1:9/flags/");
    EXPECT_EQ(CountryFlagSource::imageUrl("DE"), "http://127.0.0.1:9/flags/de.svg");
    EXPECT_EQ(CountryFlagSource::imageUrl("zz"), "http://127.0.0.1:9/flags/zz.svg");
    EXPECT_EQ(CountryFlagSource::imageUrl("../x"), "");
    // Environment variables are process-wide, and the bundled cases above expect this one unset.
    qunsetenv("KESTOVA_FLAGS_URL");
}

// Russian pages sit at the site root and English ones under "/en/". The footer text follows the
// current language.
TEST(PrivacyFooter, PagesFollowTheLanguage) {
    test::TestEnvironment env;
    // The base ends in a slash, and the expected URLs show that no second slash is added.
    qputenv("KESTOVA_WEBSITE_URL", "https://maker.example/");
    AppLanguageScope::setCurrent(AppLanguage::russian);
    EXPECT_EQ(LegalPages::privacyUrl(), "https://maker.example/privacy-policy");
    EXPECT_EQ(LegalPages::termsUrl(), "https://maker.example/terms-of-service");
    EXPECT_TRUE(LegalPages::footerLead().startsWith("Мы не храним"));
    AppLanguageScope::setCurrent(AppLanguage::english);
    EXPECT_EQ(LegalPages::privacyUrl(), "https://maker.example/en/privacy-policy");
    EXPECT_EQ(LegalPages::termsUrl(), "https://maker.example/en/terms-of-service");
    EXPECT_EQ(LegalPages::footerPrivacy(), "Privacy Policy");
    AppLanguageScope::setCurrent(AppLanguage::system);
    qunsetenv("KESTOVA_WEBSITE_URL");
}

// With no stored key, key entry appears and the connected screen is never built.
TEST_F(HomeScreenTest, WithoutAKeyShowsKeyEntryAndResyncsOnResume) {
    serve(-1, -1);
    start(false);
    ASSERT_NE(waitFor("keyEntryOutcome"), nullptr);
    EXPECT_EQ(find("connectedScreen"), nullptr);
    // With a saved address (stored by a fetch that found the key gated later), a return to the
    // foreground fetches it again.
    auto repository = ServiceRegistry::instance().get<SubscriptionRepository>();
    // Saved straight into the repository after startup: an empty server list, expiry 30 days
    // ahead, and the /sub address. The app can only notice it through the resume.
    StoredSubscription saved({}, QDateTime::currentDateTimeUtc().addDays(30),
                             SubscriptionSource::subscription, subscription.url("/sub").toString(),
                             std::nullopt, std::nullopt, {});
    test::runTask(repository->save(saved));
    // The count is taken after the save, so only a fetch made after the resume makes it grow.
    const int before = subscription.requestCount();
    resume();
    EXPECT_TRUE(test::waitUntil([&] { return subscription.requestCount() > before; }));
}

TEST_F(HomeScreenTest, PowerRowFollowsTheVpnStateAndTapSendsStartedFirst) {
    serve(-1, -1);
    start();
    QQuickItem* row = waitFor("powerRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text("powerTitle"), "Disconnected");
    EXPECT_EQ(text("powerSubtitle"), "Tap to connect");
    EXPECT_FALSE(find("powerLevelBars")->isVisible());

    // The first state the tap publishes is "connecting": the event goes out before the work.
    std::vector<VpnState> seen;
    // The view is the context object, so the connection goes away when TearDown destroys the view.
    // Every published state is recorded in order.
    QObject::connect(vpn().get(), &VpnBloc::stateChanged, view.get(),
                     [&] { seen.push_back(vpn()->state()); });
    click(row);
    ASSERT_FALSE(seen.empty());
    // seen is checked right after click returns, with no waiting, so the connecting state is
    // published synchronously within the tap.
    EXPECT_TRUE(seen.front().isConnecting);
    EXPECT_EQ(text("powerTitle"), "Connecting");
    EXPECT_EQ(text("powerSubtitle"), "Please wait");
    // The row is disabled while busy; the next tap shows that a disabled row publishes nothing.
    EXPECT_FALSE(row->isEnabled());
    // While busy a tap does nothing.
    const size_t events = seen.size();
    click(row);
    EXPECT_EQ(seen.size(), events);
    // The connect attempt ends (no core here) and the row is a button again.
    ASSERT_TRUE(test::waitUntil([&] { return !vpn()->state().isBusy(); }, 30s));
    EXPECT_TRUE(row->isEnabled());

    // Connected: "Protected", the timer in green and the level bars.
    vpn()->add(TunnelStatusReceived{{TunnelStatus::connected}});
    EXPECT_EQ(text("powerTitle"), "Protected");
    EXPECT_EQ(text("powerSubtitle"), "00:00:00");
    EXPECT_EQ(find("powerSubtitle")->property("color").value<QColor>(),
              AppColors::connectedGreen());
    EXPECT_TRUE(find("powerLevelBars")->isVisible());
    seen.clear();
    click(row);
    ASSERT_FALSE(seen.empty());
    // From connected, a tap publishes disconnecting first, and the title still reads "Connecting",
    // matching the rail rule for either busy flag.
    EXPECT_TRUE(seen.front().isDisconnecting);
    EXPECT_EQ(text("powerTitle"), "Connecting");
}

// The whole flow with the stand-in core and fake service tools, as `make demo` runs it: the
// power button connects, the row shows "Protected", and a second tap disconnects.
TEST_F(HomeScreenTest, PowerButtonConnectsThroughTheStandInEngine) {
    // The engine works in the test environment's directory and must report ready before the flow
    // can run.
    test::StandInEngine engine(env.dir.path());
    ASSERT_TRUE(engine.ready());
    serve(-1, -1);
    const QByteArray catalog = body;
    // The vendor names the first server as the fastest.
    subscription.setHandler([&](const test::LocalHttpServer::Request& request) {
        if (request.target.startsWith("/vendor/v1/servers/priority"))
            return test::LocalHttpServer::Response{200, R"(["de.example"])", "application/json"};
        return test::LocalHttpServer::Response{200, catalog, "application/json"};
    });
    start();
    QQuickItem* row = waitFor("powerRow");
    ASSERT_NE(row, nullptr);
    click(row);
    EXPECT_EQ(text("powerTitle"), "Connecting");
    ASSERT_TRUE(test::waitUntil([&] { return text("powerTitle") == "Protected"; }, 30s))
        << text("powerTitle").toStdString();
    EXPECT_EQ(text("powerSubtitle"), "00:00:00");
    // Fastest mode resolved to the vendor's first host, so the caption reads "Fastest" and the
    // name is Frankfurt. Compare the unresolved row later, where "Fastest" is the name.
    EXPECT_EQ(text("currentServerCaption"), "Fastest");
    EXPECT_EQ(text("currentServerName"), "Frankfurt");
    click(row);
    EXPECT_TRUE(test::waitUntil([&] { return text("powerTitle") == "Disconnected"; }, 30s));
}

TEST_F(HomeScreenTest, TrafficBlockShowsEachKindOfQuota) {
    const qint64 gib = TrafficQuota::bytesPerGiB;
    struct Case {
        const char* what;
        qint64 limit;
        qint64 used;
        bool shown;
        QColor colour;
        QString start;
        QString end;
        bool topUp;
    };
    // Startup runs with no quota; each case then changes the response and forces a refresh.
    serve(-1, -1);
    start();
    ASSERT_NE(waitFor("connectedScreen"), nullptr);
    const Case cases[] = {
        {"unknown", -1, -1, false, {}, "", "", false},
        {"5 MB left", 10 * gib, 10 * gib - 5 * MiB, true, AppColors::disconnectedRed(),
         "0.00 GiB left", "10.00 GiB", true},
        {"500 MB left", 10 * gib, 10 * gib - 500 * MiB, true, AppColors::connectingYellow(),
         "0.49 GiB left", "10.00 GiB", false},
        {"plenty left", 10 * gib, 2 * gib, true, AppColors::connectedGreen(), "8.00 GiB left",
         "10.00 GiB", false},
        {"unlimited", 0, 3 * gib, true, AppColors::connectedGreen(), "3.00 GiB", "\u221E", false},
    };
    auto traffic = ServiceRegistry::instance().get<TrafficCubit>();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        serve(c.limit, c.used);
        // runTask waits for the forced refresh, so the labels can be read at once; only the colour
        // needs polling, because it animates.
        test::runTask(traffic->refresh(true));
        QQuickItem* block = find("trafficBlock");
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(block->isVisible(), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(text("trafficStart"), c.start);
        EXPECT_EQ(text("trafficEnd"), c.end);
        // The colour changes with a short animation.
        EXPECT_TRUE(test::waitUntil(
            [&] { return find("trafficBarFill")->property("color").value<QColor>() == c.colour; }));
        QQuickItem* slot = find("trafficTopUpSlot");
        EXPECT_EQ(slot->property("active").toBool(), c.topUp);
    }
    // The bar fills to the used fraction once its animation ends (a full bar when unlimited).
    QQuickItem* bar = find("trafficBar");
    // The last case left is the unlimited one, so the fill must reach the full bar width.
    EXPECT_TRUE(test::waitUntil([&] { return find("trafficBarFill")->width() == bar->width(); }));
}

// Most services send a base64 list of links and put the quota into a header.
TEST_F(HomeScreenTest, QuotaOfAListSubscriptionComesFromItsHeader) {
    // Three CRLF-separated links, one of them hysteria2. The test expects two stored servers.
    const QByteArray links =
        (test::vless("de.example", "Frankfurt") + "\r\n" + "hysteria2://pw@h.example:443#H\r\n" +
         test::vless("nl.example", "Amsterdam") + "\r\n")
            .toUtf8();
    body = links.toBase64();
    contentType = "text/plain; charset=utf-8";
    // Upload 1 GiB plus download 2 GiB out of a 10 GiB total leaves 7.00 GiB. The expire value is
    // what the final assertion checks as the stored expiry.
    headers = {{"Subscription-Userinfo",
                "upload=1073741824; download=2147483648; total=10737418240; expire=4102444800"}};
    start();
    ASSERT_NE(waitFor("trafficBlock"), nullptr);
    // The quota arrives after startup, so the label is polled.
    EXPECT_TRUE(test::waitUntil([&] { return text("trafficStart") == "7.00 GiB left"; }));
    EXPECT_EQ(text("trafficEnd"), "10.00 GiB");
    auto stored =
        test::runTask(ServiceRegistry::instance().get<SubscriptionRepository>()->getCurrent());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->servers().size(), 2);
    EXPECT_EQ(stored->expiresAt(), QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC));
}

TEST_F(HomeScreenTest, RefreshAndResumeFetchTheQuota) {
    // 1 GiB used of 10 GiB, so the block is shown.
    serve(10 * TrafficQuota::bytesPerGiB, TrafficQuota::bytesPerGiB);
    start();
    ASSERT_NE(waitFor("trafficBlock"), nullptr);
    auto traffic = ServiceRegistry::instance().get<TrafficCubit>();
    // Waiting for the startup refresh to finish means that the next count increase comes from the
    // refresh button.
    ASSERT_TRUE(test::waitUntil([&] { return !traffic->state().isRefreshing; }));
    int before = subscription.requestCount();
    click(find("trafficRefresh"));
    EXPECT_TRUE(test::waitUntil([&] { return subscription.requestCount() > before; }));
    // The refresh settles again before the count is retaken, so only the resume can raise it.
    ASSERT_TRUE(test::waitUntil([&] { return !traffic->state().isRefreshing; }));
    before = subscription.requestCount();
    resume();
    EXPECT_TRUE(test::waitUntil([&] { return subscription.requestCount() > before; }));
}

TEST_F(HomeScreenTest, CurrentServerRowInFastestModeWithoutTarget) {
    serve(-1, -1);
    start();
    ASSERT_NE(waitFor("currentServerRow"), nullptr);
    // No selection and no resolved target, because the vendor address answers 404: the caption is
    // generic, "Fastest" is the name, the ping status is unknown and a globe replaces the flag.
    EXPECT_EQ(text("currentServerCaption"), "Current server");
    EXPECT_EQ(text("currentServerName"), "Fastest");
    EXPECT_EQ(find("currentServerPing")->property("status").toString(), "unknown");
    EXPECT_TRUE(find("currentServerFlag")->property("showsGlobe").toBool());
    // A tap opens the chooser on top of the home screen.
    click(find("currentServerRow"));
    EXPECT_NE(waitFor("serverChooserRoute"), nullptr);
}

TEST_F(HomeScreenTest, ChipTapsStoreTheSetInOrder) {
    serve(-1, -1);
    // A separate data source writes the starting categories before startup, and the app reads
    // them. The same instance later reads back what the chip taps stored.
    auto local = std::make_shared<LocalDataSource>();
    test::runTask(local->setRoutingCategories({"russian", "banks"}));
    start();
    ASSERT_NE(waitFor("routingChip_ads"), nullptr);
    ASSERT_TRUE(test::waitUntil(
        [&] { return find("routingChip_russian")->property("selected").toBool(); }));
    EXPECT_FALSE(find("routingChip_ads")->property("selected").toBool());
    const auto stored = [&] { return test::runTask(local->getRoutingCategories()); };

    click(find("routingChip_ads"));
    // The chip shows as selected at once; storage is written asynchronously, hence the waitUntil.
    EXPECT_TRUE(find("routingChip_ads")->property("selected").toBool());
    EXPECT_TRUE(test::waitUntil([&] {
        return stored() == QStringList{"russian", "banks", "ads"};
    }));
    // The selected chip grew and the flow moves the chips after it when the window polishes,
    // before its next frame: tap where the user sees the chip, after that frame.
    QSignalSpy frame(view.get(), &QQuickWindow::frameSwapped);
    view->update();
    ASSERT_TRUE(frame.wait(5000));
    click(find("routingChip_russian"));
    // Deselecting removes "russian" from the front and leaves the other two in order.
    EXPECT_FALSE(find("routingChip_russian")->property("selected").toBool());
    EXPECT_TRUE(test::waitUntil([&] { return stored() == QStringList{"banks", "ads"}; }));
}

}  // namespace
}  // namespace kestova
