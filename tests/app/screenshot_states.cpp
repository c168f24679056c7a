// Renders the main screens from fixture data into PNG files, in English and Russian:
//   kestova_screenshots <output folder>
// Runs on any platform plugin (the script uses "offscreen"); the window is 480 × 820.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>

#include <cstdio>

#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "data/repositories/subscription_repository.h"
#include "main.h"
#include "support/catalog_fixture.h"
#include "support/fake_platform.h"
#include "support/local_http_server.h"
#include "support/run_task.h"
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

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 64;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    test::TestEnvironment env;

    QByteArray answer = body(10 * GiB, GiB * 5 / 2);
    test::LocalHttpServer service([&](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{200, answer, "application/json"};
    });
    if (!service.start()) return 1;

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

    for (const auto& [language, suffix] :
         {std::pair{AppLanguage::english, "en"}, std::pair{AppLanguage::russian, "ru"}}) {
        AppLanguageScope::setCurrent(language);
        const auto file = [&](const char* state) {
            return out.filePath(QStringLiteral("%1-%2.png").arg(state, suffix));
        };
        vpn->add(DisconnectingFinished{});
        vpn->add(TunnelStatusReceived{{TunnelStatus::disconnected}});
        quota(10 * GiB, GiB * 5 / 2);
        ok &= save(view, file("home-disconnected"));
        vpn->add(ConnectingStarted{});
        ok &= save(view, file("home-connecting"));
        vpn->add(TunnelStatusReceived{{TunnelStatus::connected}});
        ok &= save(view, file("home-protected"));
        vpn->add(TunnelStatusReceived{{TunnelStatus::disconnected}});
        quota(10 * GiB, 10 * GiB - 500 * MiB);
        ok &= save(view, file("traffic-running-low"));
        quota(10 * GiB, 10 * GiB - 5 * MiB);
        test::waitUntil([&] { return false; }, 500ms);  // the top-up button's offer answer
        ok &= save(view, file("traffic-exhausted"));
        quota(0, GiB * 372 / 10);
        ok &= save(view, file("traffic-unlimited"));
    }
    view.close();
    registry.reset();
    return ok ? 0 : 1;
}
