#include <gtest/gtest.h>

#include "core/di/service_registry.h"

namespace kestova {
namespace {

struct Counter {
    static inline int built = 0;
    Counter() { ++built; }
};
struct Dependent {
    std::shared_ptr<Counter> counter;
};

TEST(ServiceRegistry, LazySingletonIsBuiltOnceOnFirstResolution) {
    ServiceRegistry r;
    Counter::built = 0;
    r.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
    EXPECT_EQ(Counter::built, 0);
    auto a = r.get<Counter>();
    auto b = r.get<Counter>();
    EXPECT_EQ(Counter::built, 1);
    EXPECT_EQ(a.get(), b.get());
}

TEST(ServiceRegistry, FactoryBuildsANewInstanceEachTime) {
    ServiceRegistry r;
    r.registerFactory<Counter>([] { return std::make_shared<Counter>(); });
    EXPECT_NE(r.get<Counter>().get(), r.get<Counter>().get());
}

TEST(ServiceRegistry, FactoriesResolveTheirDependenciesInside) {
    ServiceRegistry r;
    Counter::built = 0;
    r.registerLazySingleton<Counter>([] { return std::make_shared<Counter>(); });
    r.registerLazySingleton<Dependent>([&r] { return std::make_shared<Dependent>(Dependent{r.get<Counter>()}); });
    auto dependent = r.get<Dependent>();
    EXPECT_EQ(Counter::built, 1);
    EXPECT_EQ(dependent->counter.get(), r.get<Counter>().get());
}

TEST(ServiceRegistry, SingletonIsTheGivenInstance) {
    ServiceRegistry r;
    auto given = std::make_shared<Counter>();
    r.registerSingleton<Counter>(given);
    EXPECT_EQ(r.get<Counter>(), given);
    EXPECT_TRUE(r.isRegistered<Counter>());
    EXPECT_FALSE(r.isRegistered<Dependent>());
}

TEST(ServiceRegistry, MissingAndCyclicRegistrationsThrow) {
    ServiceRegistry r;
    EXPECT_THROW(r.get<Counter>(), ServiceNotRegistered);
    EXPECT_EQ(r.tryGet<Counter>(), nullptr);
    r.registerLazySingleton<Counter>([&r]() -> std::shared_ptr<Counter> {
        r.get<Counter>();
        return nullptr;
    });
    EXPECT_THROW(r.get<Counter>(), std::logic_error);
}

}  // namespace
}  // namespace kestova

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/injection.h"
#include "core/l10n/app_language.h"
#include "core/navigation/root_navigation.h"
#include "core/theme/appearance.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "services/connection_history_service.h"
#include "services/inert_services.h"
#include "services/subscription_import_service.h"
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
    // A second wiring keeps the root navigation handle that screens may already hold.
    auto navigation = r.get<RootNavigation>();
    initializeDi();
    EXPECT_EQ(r.get<RootNavigation>(), navigation);
    r.reset();
}

}  // namespace
}  // namespace kestova
