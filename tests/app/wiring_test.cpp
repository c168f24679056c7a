/*
 * Checks the dependency wiring built by initializeDi: what each registration resolves to, which
 * registrations are shared and which are made on each request, how links from the host reach the
 * deep-link service, and that QML sees the same service instances as module singletons. Each test
 * resets the service registry before wiring and again at its end, so no instance carries over to
 * the next test.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"

#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/host_link_inbox.h"
#include "core/theme/appearance.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "main.h"
#include "presentation/platform_home_config.h"
#include "services/ad_config_service.h"
#include "services/app_lifecycle_service.h"
#include "services/connection_history_service.h"
#include "services/deeplink_service.h"
#include "services/inert_services.h"
#include "services/remote_config_fetcher.h"
#include "services/subscription_import_service.h"
#include "services/tunnel_service.h"
#include "services/update_config_service.h"
#include "support/fake_platform.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "wiring/injection.h"

namespace kestova {
namespace {

// Shared registrations return the same pointer on every get, while ChooseAppsBloc returns a new
// object each time; the tunnel service wraps the one desktop tunnel, and the platform home config
// names the plain key entry screens and one home section.
TEST(InitializeDi, EveryRegistrationResolvesWithItsKind) {
    test::TestEnvironment env;
    auto& r = ServiceRegistry::instance();
    r.reset();
    initializeDi();
    // Resolving the import service brings the holders it is built from into being.
    auto importer = r.get<SubscriptionImportService>();
    EXPECT_EQ(importer->selection(), r.get<ServerSelectionBloc>());
    EXPECT_EQ(importer->repository(), r.get<SubscriptionRepository>());
    EXPECT_NE(r.get<FastestServerResolver>(), nullptr);
    EXPECT_NE(r.get<ConnectionHistoryService>(), nullptr);
    EXPECT_NE(r.get<AppLanguageService>(), nullptr);
    EXPECT_NE(r.get<AppearanceService>(), nullptr);
    EXPECT_NE(r.get<VpnBloc>(), nullptr);
    EXPECT_NE(r.get<TrafficCubit>(), nullptr);
    EXPECT_NE(r.get<ServerPingCubit>(), nullptr);
    EXPECT_NE(r.get<RootNavigation>(), nullptr);
    EXPECT_NE(r.get<DnsLeakTestService>(), nullptr);
    EXPECT_NE(r.get<ChooseAppsBloc>(), r.get<ChooseAppsBloc>());  // a factory
    EXPECT_EQ(r.get<VpnBloc>(), r.get<VpnBloc>());
    EXPECT_EQ(r.get<DesktopTunnel>(), r.get<DesktopTunnel>());  // one engine for the process
    EXPECT_EQ(&r.get<TunnelService>()->desktopTunnel(), r.get<DesktopTunnel>().get());
    // A fresh tunnel service reports a zero duration.
    EXPECT_EQ(r.get<TunnelService>()->durationText(), QStringLiteral("00:00:00"));
    const auto home = r.get<PlatformHomeConfig>();
    EXPECT_EQ(home->keyEntryScreen, QStringLiteral("PlainKeyEntryScreen"));
    EXPECT_EQ(home->addKeyInput, QStringLiteral("PlainAddKeyInput"));
    EXPECT_EQ(home->homeSections, QStringList{"RoutingChipsSection"});
    EXPECT_TRUE(r.get<AppLifecycleService>()->isInitialized());  // built and initialised at once
    EXPECT_EQ(r.get<DeeplinkService>(), r.get<DeeplinkService>());
    // Shared but idle until start is called.
    EXPECT_FALSE(r.get<DeeplinkService>()->isStarted());
    EXPECT_EQ(r.get<RemoteConfigFetcher>(), r.get<RemoteConfigFetcher>());
    EXPECT_EQ(r.get<UpdateConfigService>()->status(), UpdateConfigService::Status::Idle);
    // Starting states differ: the update config service is idle while the ad config service is
    // already loading.
    EXPECT_EQ(r.get<AdConfigService>()->status(), AdConfigService::Status::Loading);
    // A second wiring keeps the root navigation handle that screens may already hold.
    auto navigation = r.get<RootNavigation>();
    initializeDi();
    EXPECT_EQ(r.get<RootNavigation>(), navigation);
    r.reset();
}

TEST(InitializeDi, TheHostsLinksReachTheDeepLinkService) {
    test::TestEnvironment env;
    auto& r = ServiceRegistry::instance();
    r.reset();
    // The inbox is process-wide, so it is reset before and after to keep other tests' links out.
    HostLinkInbox::instance().reset();
    setStartLink(QStringLiteral("kestova://toggle"));
    deliverLink(QStringLiteral("kestova://configure?url=https%3A%2F%2Fsub.test%2Fa"));
    initializeDi();

    auto deeplinks = r.get<DeeplinkService>();
    deeplinks->start();
    EXPECT_TRUE(deeplinks->pendingToggle());
    EXPECT_EQ(deeplinks->latestConfigureUrl(), std::optional<QString>("https://sub.test/a"));
    // A later start's link arrives while the service runs.
    deliverLink(QStringLiteral("kestova://configure?url=https%3A%2F%2Fsub.test%2Fb"));
    EXPECT_EQ(deeplinks->latestConfigureUrl(), std::optional<QString>("https://sub.test/b"));
    EXPECT_TRUE(HostLinkInbox::instance().takePending().isEmpty());
    r.reset();
    HostLinkInbox::instance().reset();
}

// What the screens bind to: the registry's services as singletons of the module.
TEST(InitializeDi, ScreensSeeTheRegisteredServices) {
    test::TestEnvironment env;
    auto& r = ServiceRegistry::instance();
    r.reset();
    initializeDi();
    {
        // The engine and the object are destroyed at the end of this block, before the registry
        // reset drops the services they point to.
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Kestova
            QtObject {
                property string duration: TunnelService.durationText
                property bool mandatory: UpdateConfigService.mandatory
                property var tunnel: TunnelService
                property var update: UpdateConfigService
                property var offer: AdConfigService
            }
        )",
                          QUrl(QStringLiteral("qrc:/wiring_test.qml")));
        std::unique_ptr<QObject> object(component.create());
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        EXPECT_EQ(object->property("duration").toString(), QStringLiteral("00:00:00"));
        EXPECT_FALSE(object->property("mandatory").toBool());
        // Compared by address, so screens and C++ share one instance of each service.
        EXPECT_EQ(object->property("tunnel").value<QObject*>(), r.get<TunnelService>().get());
        EXPECT_EQ(object->property("update").value<QObject*>(), r.get<UpdateConfigService>().get());
        EXPECT_EQ(object->property("offer").value<QObject*>(), r.get<AdConfigService>().get());
    }
    r.reset();
}

}  // namespace
}  // namespace kestova
