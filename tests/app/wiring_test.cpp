#include <gtest/gtest.h>

#include "core/di/service_registry.h"
#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "wiring/injection.h"
#include "core/l10n/app_language.h"
#include "core/navigation/root_navigation.h"
#include "core/theme/appearance.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "services/ad_config_service.h"
#include "services/connection_history_service.h"
#include "services/deeplink_service.h"
#include "services/inert_services.h"
#include "services/remote_config_fetcher.h"
#include "services/subscription_import_service.h"
#include "services/update_config_service.h"
#include "support/fake_platform.h"

namespace kestova {
namespace {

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
    EXPECT_EQ(r.get<DeeplinkService>(), r.get<DeeplinkService>());
    EXPECT_FALSE(r.get<DeeplinkService>()->isStarted());
    EXPECT_EQ(r.get<RemoteConfigFetcher>(), r.get<RemoteConfigFetcher>());
    EXPECT_EQ(r.get<UpdateConfigService>()->status(), UpdateConfigService::Status::Idle);
    EXPECT_EQ(r.get<AdConfigService>()->status(), AdConfigService::Status::Loading);
    // A second wiring keeps the root navigation handle that screens may already hold.
    auto navigation = r.get<RootNavigation>();
    initializeDi();
    EXPECT_EQ(r.get<RootNavigation>(), navigation);
    r.reset();
}

}  // namespace
}  // namespace kestova
