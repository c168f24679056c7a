#include <gtest/gtest.h>

#include <QFile>
#include <QQuickItem>
#include <QQuickView>

#include "blocs/server_selection/server_selection_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/remote_config_platform.h"
#include "core/theme/appearance.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "data/repositories/subscription_repository.h"
#include "data/repositories/vpn_repository.h"
#include "main.h"
#include "services/ad_config_service.h"
#include "services/deeplink_service.h"
#include "services/tunnel_service.h"
#include "services/update_config_service.h"
#include "support/catalog_fixture.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "wiring/injection.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        AppLogBuffer::instance().clear();
        view = std::make_unique<QQuickView>();
        view->resize(480, 820);
    }
    void TearDown() override {
        // Reads the app started on a slow store end before the test does: a coroutine still
        // waiting when the program exits would never finish.
        if (slow) {
            slow->delay = 0ms;
            EXPECT_TRUE(test::waitUntil([this] { return slow->pendingReads() == 0; }));
        }
        view.reset();
        ServiceRegistry::instance().reset();
        setPreferencesStore(nullptr);
        AppLanguageScope::setCurrent(AppLanguage::system);
        AppearanceScope::setTheme(AppThemeId::system);
    }
    bool logged(const QString& message) const {
        for (const auto& entry : AppLogBuffer::instance().snapshot()) {
            if (entry.message.startsWith(message)) return true;
        }
        return false;
    }
    bool markerLogged(const QString& message) const {
        for (const auto& entry : AppLogBuffer::instance().snapshot()) {
            if (entry.isSessionMarker && entry.message == message) return true;
        }
        return false;
    }
    QQuickItem* find(const char* name) const {
        return view->rootObject()
                   ? view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name))
                   : nullptr;
    }

    test::TestEnvironment env;
    std::unique_ptr<QQuickView> view;
    std::shared_ptr<test::SlowPreferencesStore> slow;
};

TEST_F(AppStartTest, ShowsTheFirstFrameAndRecordsTheLaunch) {
    test::runTask(appMain(*view, {.preload = 2000ms}));
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_NE(find("homeLoading"), nullptr);
    EXPECT_TRUE(logged("Initializing dependencies"));
    EXPECT_TRUE(logged("Dependencies initialized"));
    EXPECT_TRUE(logged("Remote configuration platform failed to start"));
    // The cold start runs after the first frame; without remote configuration the update check
    // and the offer settle on their defaults.
    ASSERT_TRUE(test::waitUntil([&] { return markerLogged("app start"); }));
    auto& r = ServiceRegistry::instance();
    EXPECT_TRUE(test::waitUntil([&] {
        return r.get<UpdateConfigService>()->status() == UpdateConfigService::Status::NoUpdate;
    }));
    EXPECT_TRUE(test::waitUntil(
        [&] { return r.get<AdConfigService>()->status() == AdConfigService::Status::Default; }));
    EXPECT_TRUE(r.get<DeeplinkService>()->isStarted());
    EXPECT_TRUE(test::waitUntil(
        [&] { return logged("Kestova VPS 5.5.5+203 (app.kestova.vps) launched"); }));
    EXPECT_FALSE(logged("Prefs preload"));
}

// The window shows something before the catalog reads the store and maps its servers, and
// before the tunnel service builds the engine (which the connected home screen resolves).
TEST_F(AppStartTest, CatalogAndTunnelStartOnlyAfterTheFirstFrame) {
    std::optional<bool> catalogBeforeFrame;
    std::optional<bool> tunnelBeforeFrame;
    const auto frameShown = [this] { return logged("First frame shown"); };
    test::runTask(appMain(*view, {.preload = 2000ms}, [&] {
        initializeDi();
        auto& r = ServiceRegistry::instance();
        // A stored server: the catalog's answer builds the connected home screen at once.
        test::runTask(r.get<SubscriptionRepository>()->saveManualServer(
            test::vless(QStringLiteral("de.example"), QStringLiteral("Frankfurt"))));
        QObject::connect(r.get<ServerSelectionBloc>().get(), &ServerSelectionBloc::stateChanged,
                         view.get(), [&] {
                             if (!catalogBeforeFrame) catalogBeforeFrame = !frameShown();
                         });
        r.registerLazySingleton<TunnelService>([&] {
            if (!tunnelBeforeFrame) tunnelBeforeFrame = !frameShown();
            return std::make_shared<TunnelService>(r.get<DesktopTunnel>(), r.get<VpnRepository>());
        });
    }));
    ASSERT_TRUE(test::waitUntil([&] { return catalogBeforeFrame && tunnelBeforeFrame; }));
    EXPECT_FALSE(*catalogBeforeFrame);
    EXPECT_FALSE(*tunnelBeforeFrame);
    // The home screen follows the loading indicator of the first frame.
    EXPECT_TRUE(test::waitUntil([&] { return find("connectedScreen") != nullptr; }));
    EXPECT_TRUE(test::waitUntil([&] { return markerLogged("app start"); }));
    EXPECT_FALSE(logged("Post-frame service cold-start failed"));
}

TEST_F(AppStartTest, ColdStartRunsTheUpdateCheckTheOfferAndDeepLinks) {
    test::ServedRemoteConfig served;
    ASSERT_TRUE(served.started);
    served.serve({{"update_config_key", R"({"version": "5.6", "is_mandatory": true})"},
                  {"ad_config_key", R"({"show": false})"}});
    qputenv("KESTOVA_REMOTE_CONFIG_URL", served.options().endpoint.toUtf8());
    const QString data = env.dir.path();
    setRemoteConfigPlatform(std::make_shared<HttpRemoteConfigPlatform>(
        std::make_shared<HttpClient>(), [data] { return data; }));
    test::runTask(appMain(*view, {.preload = 2000ms}, [] {
        initializeDi();
        // The host hands over its start link before the first frame.
        ServiceRegistry::instance().get<DeeplinkService>()->receiveLink(
            QStringLiteral("kestova://configure?url=http%3A%2F%2F127.0.0.1%3A9%2Fs"));
    }));
    auto& r = ServiceRegistry::instance();
    EXPECT_TRUE(test::waitUntil([&] {
        return r.get<UpdateConfigService>()->status() == UpdateConfigService::Status::Required;
    }));
    EXPECT_TRUE(r.get<UpdateConfigService>()->mandatory());
    EXPECT_TRUE(test::waitUntil(
        [&] { return r.get<AdConfigService>()->status() == AdConfigService::Status::Hidden; }));
    EXPECT_TRUE(r.get<DeeplinkService>()->isStarted());
    // The home screen listens from the first frame: the start link went to it, not to the
    // keep.
    EXPECT_TRUE(logged("Configure URL received"));
    EXPECT_EQ(r.get<DeeplinkService>()->latestConfigureUrl(), std::nullopt);
    // Its import ends with a message (nothing answers on that port).
    EXPECT_TRUE(test::waitUntil([&] { return r.get<RootNavigation>()->snackVisible(); }));
    EXPECT_FALSE(logged("Remote configuration platform failed to start"));
    EXPECT_FALSE(logged("Post-frame service cold-start failed"));
    // The update check and the offer shared one fetch.
    EXPECT_EQ(served.server.requestCount(), 1);
    qunsetenv("KESTOVA_REMOTE_CONFIG_URL");
    setRemoteConfigPlatform(nullptr);
}

TEST_F(AppStartTest, SlowPreferencesFallBackToDefaultsThenApplyLateValues) {
    slow = std::make_shared<test::SlowPreferencesStore>();
    slow->delay = 300ms;
    slow->values.insert("app_language", "ru");
    slow->values.insert("appearance_theme", "terra");
    setPreferencesStore(slow);
    test::runTask(appMain(*view, {.preload = 50ms}));
    EXPECT_TRUE(logged("Prefs preload timed out; falling back to defaults"));
    ASSERT_NE(view->rootObject(), nullptr);  // the first screen shows with the defaults
    EXPECT_EQ(AppearanceScope::theme(), AppThemeId::system);
    QQuickItem* gateBefore = find("appGate");
    ASSERT_NE(gateBefore, nullptr);
    ASSERT_TRUE(test::waitUntil([] { return AppearanceScope::theme() == AppThemeId::terra; }));
    EXPECT_EQ(AppLanguageScope::current(), AppLanguage::russian);
    // The theme change rebuilt the gate.
    ASSERT_TRUE(test::waitUntil(
        [&] { return find("appGate") != nullptr && find("appGate") != gateBefore; }));
}

TEST_F(AppStartTest, LargePreferencesFileDoesNotHoldBackTheFirstScreen) {
    {
        // A valid file large enough that reading it takes far longer than the preload limit.
        QFile file(env.preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"app_language": "ru", "appearance_theme": "terra", "filler": ")");
        file.write(QByteArray(48 * 1024 * 1024, 'x'));
        file.write("\"}");
    }
    env.reopenStore();  // the file is read in the background from here on
    test::runTask(appMain(*view, {.preload = 1ms}));
    EXPECT_TRUE(logged("Prefs preload timed out; falling back to defaults"));
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_EQ(AppearanceScope::theme(), AppThemeId::system);
    // The stored values apply once the file has been read.
    ASSERT_TRUE(test::waitUntil([] { return AppearanceScope::theme() == AppThemeId::terra; }, 30s));
    EXPECT_EQ(AppLanguageScope::current(), AppLanguage::russian);
}

TEST_F(AppStartTest, FailingPreferencesAndWiringStillShowTheFirstScreen) {
    auto failing = std::make_shared<test::SlowPreferencesStore>();
    failing->failReads = true;
    setPreferencesStore(failing);
    test::runTask(appMain(*view, {.preload = 2000ms}, [] {
        initializeDi();
        throw std::runtime_error("wiring broke");
    }));
    EXPECT_TRUE(logged("Service wiring failed; the UI starts anyway"));
    EXPECT_TRUE(logged("Prefs preload failed; falling back to defaults — store read failed"));
    EXPECT_NE(view->rootObject(), nullptr);
    EXPECT_NE(find("homeLoading"), nullptr);
}

}  // namespace
}  // namespace kestova
