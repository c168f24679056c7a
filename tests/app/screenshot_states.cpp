// Renders the main screens from fixture data into PNG files, in English and Russian:
//   kestova_screenshots <output folder>
//   kestova_screenshots <output folder> --update optional|mandatory
// (the second form starts the app with a served update configuration and renders its dialog)
// Runs on any platform plugin (the script uses "offscreen"); the window is 480 × 820.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <cstdio>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/remote_config_platform.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "data/repositories/subscription_repository.h"
#include "main.h"
#include "services/subscription_import_service.h"
#include "services/tunnel_service.h"
#include "support/catalog_fixture.h"
#include "support/fake_platform.h"
#include "support/local_http_server.h"
#include "support/quick_find.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"
#include "support/stand_in_engine.h"
#include "wiring/injection.h"

using namespace kestova;
using namespace std::chrono_literals;

namespace {

// Quota sizes below are built from this unit, multiplying before dividing: GiB * 5 / 2 is two and
// a half GiB, while 5 / 2 alone would be the integer 2.
constexpr qint64 GiB = TrafficQuota::bytesPerGiB;
constexpr qint64 MiB = 1024 * 1024;

// Builds the three-server subscription with the given quota fields. A key is left out only when
// its optional is empty; a limit of 0 is still written, which the unlimited picture relies on.
QByteArray body(std::optional<qint64> limit, std::optional<qint64> used) {
    QJsonObject extra;
    if (limit) extra.insert("traffic_limit_bytes", *limit);
    if (used) extra.insert("traffic_used_bytes", *used);
    return test::subscriptionBody({test::vless("de1.demo.invalid", "de: Frankfurt"),
                                   test::vless("nl1.demo.invalid", "nl: Amsterdam"),
                                   test::vless("fi1.demo.invalid", "fi: Helsinki")},
                                  "2099-01-01T00:00:00Z", extra);
}

// Lets animations and image loads settle, then saves the window.
bool save(QQuickView& view, const QString& path) {
    // The condition never holds, so waitUntil always runs to its full 700 ms before the grab.
    test::waitUntil([] { return false; }, 700ms);
    const QImage image = view.grabWindow();
    // A null grab and a failed write are reported the same way, and the false result lets callers
    // fold it into their overall status.
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        return false;
    }
    // Saved paths go to standard output and failures to standard error, so the two can be told
    // apart.
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The shown item of that name, once it shows (popups and delegates included).
QQuickItem* waitForItem(QQuickView& view, const QString& name) {
    // Holds the last item found. When the wait times out it returns that, which may be null or an
    // item still at zero width.
    QQuickItem* item = nullptr;
    test::waitUntil([&] {
        item = test::findItem(view.contentItem(), name, true);
        // A width of zero means the item exists but is not laid out yet, so clicking its centre
        // would miss.
        return item && item->width() > 0;
    });
    return item;
}

// Waits until no page transition runs: a stack takes no taps meanwhile.
void waitForStill(QQuickView& view) {
    test::waitUntil([&] {
        // A breadth-first walk over every visual item. Any StackView whose busy property is true
        // means a transition is still running.
        QList<QQuickItem*> queue{view.contentItem()};
        while (!queue.isEmpty()) {
            QQuickItem* item = queue.takeFirst();
            if (item->inherits("QQuickStackView") && item->property("busy").toBool()) return false;
            queue.append(item->childItems());
        }
        return true;
    });
}

// Whether the item shows (after any page transition); says which one did not.
bool shows(QQuickView& view, const QString& name) {
    // Settling first keeps an item on the outgoing page from counting as shown.
    waitForStill(view);
    if (waitForItem(view, name)) return true;
    std::fprintf(stderr, "%s did not show\n", qPrintable(name));
    return false;
}

// Taps the item as a user does; false when it never showed.
bool tap(QQuickView& view, const QString& name) {
    waitForStill(view);
    // Looked up only after the stack settles, so the mapped centre below belongs to the page that
    // stays.
    QQuickItem* item = waitForItem(view, name);
    if (!item) {
        std::fprintf(stderr, "%s did not show\n", qPrintable(name));
        return false;
    }
    // A row below the fold: scroll its list first, as a user would.
    for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
        if (!p->inherits("QQuickFlickable")) continue;
        // The item's vertical centre in the flickable's coordinates. If the flickable is 800 high
        // and the centre is at 1000, contentY grows by 1000 − 400 = 600, and the centre lands at
        // 400.
        const double y = item->mapToItem(p, QPointF(0, item->height() / 2)).y();
        if (y < 0 || y > p->height()) {
            p->setProperty("contentY", p->property("contentY").toDouble() + y - p->height() / 2);
            // A fixed pause that lets the moved list repaint before the click.
            test::waitUntil([] { return false; }, 200ms);
        }
        break;
    }
    // Mapped again after any scroll, so the click uses the item's new position.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
    return true;
}

// The chooser's catalog: three groups, one server that never answers a delay check.
QByteArray chooserBody() {
    return test::subscriptionBody({test::vless("de1.demo.invalid", "de: Frankfurt"),
                                   test::vless("nl1.demo.invalid", "nl: Amsterdam"),
                                   test::vless("down.fi1.demo.invalid", "fi: Helsinki"),
                                   test::vless("us1.demo.invalid", "us: New York&Streaming"),
                                   test::vless("gb1.demo.invalid", "gb: London&Streaming"),
                                   test::vless("down.fr1.demo.invalid", "fr: Paris&Streaming"),
                                   test::vless("jp1.demo.invalid", "jp: Tokyo&Gaming"),
                                   test::vless("sg1.demo.invalid", "sg: Singapore&Gaming")},
                                  "2099-01-01T00:00:00Z", {});
}

// Names that stress a row: very long, right-to-left and emoji.
QByteArray awkwardNamesBody() {
    // Repeats the phrase until the name reaches at least 504 characters, then cuts it to exactly
    // 504, which can end mid-word.
    QString longName = QStringLiteral("de: ");
    while (longName.size() < 504) longName += QStringLiteral("Frankfurt am Main ");
    longName.truncate(504);
    // Five servers, matching the count refetch waits for.
    return test::subscriptionBody(
        {test::vless("long.demo.invalid", longName),
         test::vless("rtl.demo.invalid", QStringLiteral("ae: دبي — خادم سريع")),
         test::vless("he.demo.invalid", QStringLiteral("il: תל אביב 2")),
         test::vless("emoji.demo.invalid", QStringLiteral("jp: Tokyo 🚀🔥 東京")),
         test::vless("mix.demo.invalid", QStringLiteral("ua: Kyiv 🇺🇦 Київ&Emoji 🎮"))},
        "2099-01-01T00:00:00Z", {});
}

// Log entries of every level and source, as a session produces them.
void fillLog() {
    AppLogBuffer& log = AppLogBuffer::instance();
    // Clearing first leaves only these lines on the logs page.
    log.clear();
    // Starting 90 s back puts the last entry, at second 80, ten seconds before now.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-90);
    struct Line {
        // Seconds after start; several entries share a second, as a burst does.
        int second;
        AppLogLevel level;
        AppLogSource source;
        const char* message;
        // Set only on the session entries: start, connect and disconnect.
        bool marker;
    } lines[] = {
        {0, AppLogLevel::info, AppLogSource::session, "app start", true},
        {1, AppLogLevel::info, AppLogSource::app, "Kestova VPS 5.5.5 on Windows 11", false},
        {3, AppLogLevel::info, AppLogSource::app, "Subscription refreshed: 8 servers", false},
        {12, AppLogLevel::info, AppLogSource::session, "connect Amsterdam", true},
        {12, AppLogLevel::info, AppLogSource::connection, "Starting the VPN core", false},
        {13, AppLogLevel::debug, AppLogSource::xray,
         "Xray 1.8.24 started, SOCKS inbound on 127.0.0.1:10808", false},
        {13, AppLogLevel::warning, AppLogSource::xray,
         "[Warning] core: the REALITY fingerprint \"chrome\" is out of date", false},
        {14, AppLogLevel::info, AppLogSource::tunnel, "[TUN] Service KestovaVPNService started",
         false},
        {15, AppLogLevel::error, AppLogSource::tunnel,
         "[TUN] IPv6 route could not be added: the interface has no IPv6 address", false},
        {16, AppLogLevel::info, AppLogSource::connection, "Connected in 3.8 s", false},
        {47, AppLogLevel::warning, AppLogSource::app,
         "Traffic request timed out; showing the last known quota", false},
        {80, AppLogLevel::info, AppLogSource::session, "disconnect", true},
        {80, AppLogLevel::info, AppLogSource::connection, "Stopped the VPN core and the service",
         false},
    };
    // Each entry is timestamped at start plus its offset, and its message is read as UTF-8.
    for (const Line& line : lines)
        log.add({start.addSecs(line.second), line.level, line.source,
                 QString::fromUtf8(line.message), line.marker});
}

// The update dialog over the home screen, from a served update configuration.
int renderUpdateDialog(const QDir& out, const QString& kind) {
    // Exit code 64 marks wrong usage, the same code main returns when the folder is missing.
    if (kind != "optional" && kind != "mandatory") {
        std::fprintf(stderr, "--update takes optional or mandatory\n");
        return 64;
    }
    // The temporary store whose folder becomes the remote config platform's data directory below.
    test::TestEnvironment env;
    test::ServedRemoteConfig remote;
    if (!remote.started) return 1;
    // The update entry is served as a JSON string under one key. The optional kind leaves
    // is_mandatory out entirely rather than setting it to false.
    nlohmann::json update{{"version", "6.0"}};
    if (kind == "mandatory") update["is_mandatory"] = true;
    remote.serve({{"update_config_key", update.dump()}});
    // Must be set before appMain so the app fetches from the served endpoint.
    qputenv("KESTOVA_REMOTE_CONFIG_URL", remote.options().endpoint.toUtf8());
    const QString data = env.dir.path();
    setRemoteConfigPlatform(std::make_shared<HttpRemoteConfigPlatform>(
        std::make_shared<HttpClient>(), [data] { return data; }));

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);
    test::runTask(appMain(view, {.preload = 2000ms}));
    // Both kinds are checked under the same item name, and waitUntil's default timeout applies.
    const bool shown = test::waitUntil([&] {
        auto* item = view.rootObject()
                         ? view.rootObject()->findChild<QQuickItem*>("updateRequiredDialog")
                         : nullptr;
        return item && item->isVisible();
    });
    if (!shown) {
        std::fprintf(stderr, "the update dialog did not show\n");
        return 1;
    }
    bool ok = true;
    for (const auto& [language, suffix] :
         {std::pair{AppLanguage::english, "en"}, std::pair{AppLanguage::russian, "ru"}}) {
        // The language changes on the running view, and both pictures come from a single start.
        AppLanguageScope::setCurrent(language);
        ok &= save(view, out.filePath(QStringLiteral("update-%1-%2.png").arg(kind, suffix)));
    }
    AppLanguageScope::setCurrent(AppLanguage::system);
    qunsetenv("KESTOVA_REMOTE_CONFIG_URL");
    // The screens go before the services they bind to (the snack bar leaves the navigation).
    view.setSource(QUrl());
    ServiceRegistry::instance().reset();
    return ok ? 0 : 1;
}

}  // namespace

// Without extra arguments it renders every screen; with exactly four and "--update" it renders
// only the update dialog. Returns 0 when every picture saved and the expected screens showed.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The folder and any missing parents are created. A failure here shows up later as failed
    // saves.
    QDir().mkpath(out.path());
    // Any other extra arguments are ignored, and the full run follows.
    if (argc == 4 && QByteArray(argv[2]) == "--update")
        return renderUpdateDialog(out, QString::fromLocal8Bit(argv[3]));
    // Declared before the engine so its folder outlives everything built on it.
    test::TestEnvironment env;
    // "Protected" with a running timer comes from a real connect on the stand-in engine.
    test::StandInEngine engine(env.dir.path());
    if (!engine.ready()) {
        std::fprintf(stderr, "the stand-in engine could not be set up\n");
        return 1;
    }

    // Captured by reference in the handler, so later assignments through quota and refetch change
    // what the next request receives. It starts at 2.5 GiB used of 10.
    QByteArray answer = body(10 * GiB, GiB * 5 / 2);
    test::LocalHttpServer service([&](const test::LocalHttpServer::Request& request) {
        // The vendor's priority list names the first server for "Fastest".
        if (request.target.startsWith("/vendor/v1/servers/priority"))
            return test::LocalHttpServer::Response{200, R"(["de1.demo.invalid"])",
                                                   "application/json"};
        // Every path other than the priority list receives the current answer, both subscription
        // fetches and traffic refreshes.
        return test::LocalHttpServer::Response{200, answer, "application/json"};
    });
    if (!service.start()) return 1;
    // Set before appMain so the app's vendor requests reach this local server.
    qputenv("KESTOVA_VENDOR_URL", service.url("/vendor").toString().toUtf8());

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);
    bool ok = true;
    // Delay checks answer from the host name: "down." never answers.
    std::chrono::milliseconds probeTime = 20ms;
    test::runTask(appMain(view, {.preload = 2000ms}, [&] {
        initializeDi();
        ServiceRegistry::instance().registerSingleton<ServerPingCubit>(
            std::make_shared<ServerPingCubit>([&probeTime](QString link) -> QCoro::Task<int> {
                co_await async::sleep(probeTime);
                // 48 is the delay shown for every reachable server; -1 stands for no answer.
                co_return link.contains(QStringLiteral("@down.")) ? -1 : 48;
            }));
        auto repository = ServiceRegistry::instance().get<SubscriptionRepository>();
        test::runTask(repository->fetchFromUrl(service.url("/sub/demo").toString()));
    }));
    auto& registry = ServiceRegistry::instance();
    auto vpn = registry.get<VpnBloc>();
    auto traffic = registry.get<TrafficCubit>();
    // Unlike waitForItem, this checks visibility, not width, and searches by object name from the
    // root object.
    const auto shown = [&](const char* name) {
        return test::waitUntil([&] {
            auto* item = view.rootObject()
                             ? view.rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name))
                             : nullptr;
            return item && item->isVisible();
        });
    };
    if (!shown("connectedScreen")) {
        std::fprintf(stderr, "the home screen did not show\n");
        return 1;
    }
    // Swaps the served quota, then forces a traffic refresh so the next picture shows the new
    // numbers.
    const auto quota = [&](std::optional<qint64> limit, std::optional<qint64> used) {
        answer = body(limit, used);
        test::runTask(traffic->refresh(true));
    };

    const std::pair<AppLanguage, const char*> languages[] = {{AppLanguage::english, "en"},
                                                             {AppLanguage::russian, "ru"}};
    const auto file = [&](const char* state, const char* suffix) {
        return out.filePath(QStringLiteral("%1-%2.png").arg(state, suffix));
    };
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        quota(10 * GiB, GiB * 5 / 2);
        ok &= save(view, file("home-disconnected", suffix));
        // The connecting state is driven by events alone; no tunnel starts here.
        vpn->add(ConnectingStarted{});
        ok &= save(view, file("home-connecting", suffix));
        vpn->add(ConnectingFinished{});
        // 500 MiB short of the 10 GiB limit.
        quota(10 * GiB, 10 * GiB - 500 * MiB);
        ok &= save(view, file("traffic-running-low", suffix));
        // 5 MiB left, the exhausted picture.
        quota(10 * GiB, 10 * GiB - 5 * MiB);
        test::waitUntil([&] { return false; }, 500ms);  // the top-up button's offer answer
        ok &= save(view, file("traffic-exhausted", suffix));
        // A limit of 0 with GiB * 372 / 10, which is 37.2 GiB, used.
        quota(0, GiB * 372 / 10);
        ok &= save(view, file("traffic-unlimited", suffix));
    }
    // Puts back the ordinary quota before the real connect, which then stays on the protected
    // pictures.
    quota(10 * GiB, GiB * 5 / 2);
    auto tunnel = registry.get<TunnelService>();
    vpn->add(ConnectingStarted{});
    test::runTask(tunnel->connect());
    // A failed connect is recorded but does not stop the run, so the later screens are still
    // rendered.
    if (!test::waitUntil([&] { return vpn->state().linkState == VpnLinkState::connected; }, 30s)) {
        std::fprintf(stderr, "the stand-in connection did not come up\n");
        ok = false;
    }
    // Waits up to 5 s for the timer to read two seconds, so the picture shows it running. It goes
    // on either way.
    test::waitUntil([&] { return tunnel->durationText() == QStringLiteral("00:00:02"); }, 5s);
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        ok &= save(view, file("home-protected", suffix));
    }
    vpn->add(DisconnectingStarted{});
    test::runTask(tunnel->disconnect());
    // Later taps assume no connect or disconnect is still in progress.
    test::waitUntil([&] { return !vpn->state().isBusy(); }, 10s);

    // The chooser, settings, licences and logs, reached by tapping as a user does.
    auto selection = registry.get<ServerSelectionBloc>();
    auto navigation = registry.get<RootNavigation>();
    // Serves the next catalog and fetches it again. It reports false when the selection never
    // reaches count servers within the wait.
    const auto refetch = [&](QByteArray next, int count) {
        answer = std::move(next);
        test::runTask(registry.get<SubscriptionRepository>()->fetchFromUrl(
            service.url("/sub/demo").toString()));
        return test::waitUntil([&] { return selection->state().servers.size() == count; });
    };
    // A message from an earlier step would cover the next picture.
    const auto quiet = [&] {
        navigation->hideSnack();
        test::waitUntil([&] { return false; }, 300ms);
    };
    // Saves the state once per language, leaving Russian current afterwards.
    const auto both = [&](const char* state) {
        for (const auto& [language, suffix] : languages) {
            AppLanguageScope::setCurrent(language);
            ok &= save(view, file(state, suffix));
        }
    };
    if (!refetch(chooserBody(), 8)) {
        std::fprintf(stderr, "the chooser's catalog did not load\n");
        return 1;
    }
    const QList<Server> servers = selection->state().servers;
    // servers[1] becomes the current server before the chooser opens, so the current-server row
    // shows a picked server.
    selection->add(ServerPicked{servers[1]});
    test::waitUntil([&] { return selection->state().selectedId == servers[1].id(); });
    auto ping = registry.get<ServerPingCubit>();
    // Only the regular and Streaming groups are checked here, so the Gaming group appears without
    // delays in the chooser picture.
    for (const QString& category : {Server::regularCategory, QStringLiteral("Streaming")}) {
        QList<Server> group;
        for (const Server& s : servers)
            if (s.category() == category) group.append(s);
        test::runTask(ping->checkCategory(category, group));
    }
    ok &= tap(view, "currentServerRow");
    ok &= shows(view, "serverChooserRoute");
    both("chooser");

    // A 4000 ms probe keeps the check of group 2 running long enough to capture it. The wait below
    // allows up to 15 s for it to end.
    probeTime = 4000ms;
    ok &= tap(view, "groupHeader_2_ping");
    test::waitUntil([&] { return ping->state().checkingCategory.has_value(); });
    both("chooser-checking");
    test::waitUntil([&] { return !ping->state().checkingCategory; }, 15s);
    probeTime = 20ms;
    quiet();

    // Row names carry the server id, so the fourth server's menu is tapped by id rather than by
    // position.
    ok &= tap(view, QStringLiteral("serverRow_%1_menu").arg(servers[3].id()));
    ok &= shows(view, "serverActionEdit");
    both("chooser-actions");
    ok &= tap(view, "serverActionEdit");
    ok &= shows(view, "serverEditSave");
    both("chooser-edit");
    ok &= tap(view, "serverEditCancel");
    // Waits for the edit form to close before the catalog changes under it.
    test::waitUntil([&] { return !test::findItem(view.contentItem(), "serverEditSave", true); });
    quiet();

    // Loaded while the chooser is still open; a failure is recorded, and the run goes on.
    if (!refetch(awkwardNamesBody(), 5)) {
        std::fprintf(stderr, "the awkward names did not load\n");
        ok = false;
    }
    both("chooser-names");
    ok &= tap(view, "topBarBack");
    ok &= shows(view, "connectedScreen");

    ok &= tap(view, "settingsButton");
    ok &= shows(view, "settingsRoute");
    both("settings");
    ok &= tap(view, "settingsLicenses");
    ok &= shows(view, "license_0");
    both("licenses");
    ok &= tap(view, "license_0");
    ok &= shows(view, "ossLicenseText");
    both("license-detail");
    ok &= tap(view, "topBarBack");
    ok &= shows(view, "licensesPage");
    ok &= tap(view, "topBarBack");
    ok &= shows(view, "settingsLogs");

    // Filled before the logs page opens, so the page starts with these entries.
    fillLog();
    ok &= tap(view, "settingsLogs");
    ok &= shows(view, "logsList");
    both("logs-live");
    ok &= tap(view, "logsPauseButton");
    ok &= shows(view, "logsPausedStrip");
    // Recorded after pausing, so the paused picture can show an entry that arrived meanwhile.
    AppLogBuffer::instance().record(AppLogLevel::info, QStringLiteral("Arrived while paused"));
    both("logs-paused");
    ok &= tap(view, "logsPauseButton");
    ok &= tap(view, "topBarBack");
    ok &= shows(view, "settingsRoute");
    ok &= tap(view, "topBarBack");
    ok &= shows(view, "connectedScreen");

    // Without a key: the first-run screen, then its import scrim over a slow answer.
    test::runTask(registry.get<SubscriptionRepository>()->clear());
    // After clearing the stored subscription, the selection bloc is told to load again, so the app
    // falls back to the first-run screen.
    registry.get<ServerSelectionBloc>()->add(ServerSelectionLoaded{});
    if (!shown("plainKeyEntryScreen")) {
        std::fprintf(stderr, "the first-run screen did not show\n");
        ok = false;
    }
    auto importer = registry.get<SubscriptionImportService>();
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        ok &= save(view, file("first-run", suffix));
    }
    // From now on every request gets a 404 with the 4000 value, the slow answer the section
    // comment names.
    service.setHandler([&](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{404, "", "text/plain", 4000};
    });
    // Started but not awaited, so the scrim stays up while the pictures are taken. It is awaited
    // further down before teardown.
    auto pending = importer->importSubscription(service.url("/sub/slow").toString());
    // The result is ignored; the pictures are saved even if the scrim never showed.
    shown("importScrim");
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        ok &= save(view, file("import-scrim", suffix));
    }
    test::runTask(std::move(pending));
    AppLanguageScope::setCurrent(AppLanguage::system);
    qunsetenv("KESTOVA_VENDOR_URL");
    // The screens go before the services they bind to (the snack bar leaves the navigation).
    view.setSource(QUrl());
    // Runs after the view's source is cleared, for the reason given above.
    registry.reset();
    return ok ? 0 : 1;
}
