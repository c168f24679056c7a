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

#include <cstdio>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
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
#include "support/run_task.h"
#include "support/served_remote_config.h"
#include "support/stand_in_engine.h"
#include "wiring/injection.h"

using namespace kestova;
using namespace std::chrono_literals;

namespace {

constexpr qint64 GiB = TrafficQuota::bytesPerGiB;
constexpr qint64 MiB = 1024 * 1024;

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
    test::waitUntil([] { return false; }, 700ms);
    const QImage image = view.grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not save %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The update dialog over the home screen, from a served update configuration.
int renderUpdateDialog(const QDir& out, const QString& kind) {
    if (kind != "optional" && kind != "mandatory") {
        std::fprintf(stderr, "--update takes optional or mandatory\n");
        return 64;
    }
    test::TestEnvironment env;
    test::ServedRemoteConfig remote;
    if (!remote.started) return 1;
    nlohmann::json update{{"version", "6.0"}};
    if (kind == "mandatory") update["is_mandatory"] = true;
    remote.serve({{"update_config_key", update.dump()}});
    qputenv("KESTOVA_REMOTE_CONFIG_URL", remote.options().endpoint.toUtf8());
    const QString data = env.dir.path();
    setRemoteConfigPlatform(std::make_shared<HttpRemoteConfigPlatform>(
        std::make_shared<HttpClient>(), [data] { return data; }));

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);
    test::runTask(appMain(view, {.preload = 2000ms}));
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
        AppLanguageScope::setCurrent(language);
        ok &= save(view, out.filePath(QStringLiteral("update-%1-%2.png").arg(kind, suffix)));
    }
    AppLanguageScope::setCurrent(AppLanguage::system);
    qunsetenv("KESTOVA_REMOTE_CONFIG_URL");
    view.close();
    ServiceRegistry::instance().reset();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    if (argc == 4 && QByteArray(argv[2]) == "--update")
        return renderUpdateDialog(out, QString::fromLocal8Bit(argv[3]));
    test::TestEnvironment env;
    // "Protected" with a running timer comes from a real connect on the stand-in engine.
    test::StandInEngine engine(env.dir.path());
    if (!engine.ready()) {
        std::fprintf(stderr, "the stand-in engine could not be set up\n");
        return 1;
    }

    QByteArray answer = body(10 * GiB, GiB * 5 / 2);
    test::LocalHttpServer service([&](const test::LocalHttpServer::Request& request) {
        // The vendor's priority list names the first server for "Fastest".
        if (request.target.startsWith("/vendor/v1/servers/priority"))
            return test::LocalHttpServer::Response{200, R"(["de1.demo.invalid"])",
                                                   "application/json"};
        return test::LocalHttpServer::Response{200, answer, "application/json"};
    });
    if (!service.start()) return 1;
    qputenv("KESTOVA_VENDOR_URL", service.url("/vendor").toString().toUtf8());

    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(480, 820);
    bool ok = true;
    test::runTask(appMain(view, {.preload = 2000ms}, [&] {
        initializeDi();
        auto repository = ServiceRegistry::instance().get<SubscriptionRepository>();
        test::runTask(repository->fetchFromUrl(service.url("/sub/demo").toString()));
    }));
    auto& registry = ServiceRegistry::instance();
    auto vpn = registry.get<VpnBloc>();
    auto traffic = registry.get<TrafficCubit>();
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
        vpn->add(ConnectingStarted{});
        ok &= save(view, file("home-connecting", suffix));
        vpn->add(ConnectingFinished{});
        quota(10 * GiB, 10 * GiB - 500 * MiB);
        ok &= save(view, file("traffic-running-low", suffix));
        quota(10 * GiB, 10 * GiB - 5 * MiB);
        test::waitUntil([&] { return false; }, 500ms);  // the top-up button's offer answer
        ok &= save(view, file("traffic-exhausted", suffix));
        quota(0, GiB * 372 / 10);
        ok &= save(view, file("traffic-unlimited", suffix));
    }
    quota(10 * GiB, GiB * 5 / 2);
    auto tunnel = registry.get<TunnelService>();
    vpn->add(ConnectingStarted{});
    test::runTask(tunnel->connect());
    if (!test::waitUntil([&] { return vpn->state().linkState == VpnLinkState::connected; }, 30s)) {
        std::fprintf(stderr, "the stand-in connection did not come up\n");
        ok = false;
    }
    test::waitUntil([&] { return tunnel->durationText() == QStringLiteral("00:00:02"); }, 5s);
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        ok &= save(view, file("home-protected", suffix));
    }
    vpn->add(DisconnectingStarted{});
    test::runTask(tunnel->disconnect());
    test::waitUntil([&] { return !vpn->state().isBusy(); }, 10s);

    // Without a key: the first-run screen, then its import scrim over a slow answer.
    test::runTask(registry.get<SubscriptionRepository>()->clear());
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
    service.setHandler([&](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{404, "", "text/plain", 4000};
    });
    auto pending = importer->importSubscription(service.url("/sub/slow").toString());
    shown("importScrim");
    for (const auto& [language, suffix] : languages) {
        AppLanguageScope::setCurrent(language);
        ok &= save(view, file("import-scrim", suffix));
    }
    test::runTask(std::move(pending));
    AppLanguageScope::setCurrent(AppLanguage::system);
    qunsetenv("KESTOVA_VENDOR_URL");
    view.close();
    registry.reset();
    return ok ? 0 : 1;
}
