/*
 * Registers the app's services in the process-wide registry at start-up. Only the root navigation
 * handle is built here. Every other service is a lazy singleton whose factory runs on its first
 * get<T>() and resolves its own dependencies from the same registry, so VpnRepository builds
 * LocalDataSource on demand.
 */
#include "core/di/injection.h"

#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/navigation/root_navigation.h"
#include "core/theme/appearance.h"
#include "data/data_sources/local_data_source.h"
#include "data/repositories/vpn_repository.h"
#include "services/inert_services.h"
#include "services/log_service.h"

namespace kestova {

void initializeDi() {
    logger().info(QStringLiteral("[DI] Initializing dependencies"));
    // r names the process-wide registry, which outlives this function, so the factories below
    // capture it and resolve through it whenever they later run.
    auto& r = ServiceRegistry::instance();

    // 1. Root navigation handle.
    if (!r.isRegistered<RootNavigation>()) {
        r.registerSingleton<RootNavigation>(std::make_shared<RootNavigation>());
    }
    // 4–5. Local store.
    r.registerLazySingleton<LocalDataSource>([] { return std::make_shared<LocalDataSource>(); });
    r.registerLazySingleton<VpnRepository>(
        [&r] { return std::make_shared<VpnRepository>(r.get<LocalDataSource>()); });
    // 8–9. Language and appearance.
    r.registerLazySingleton<AppLanguageService>(
        [&r] { return std::make_shared<AppLanguageService>(r.get<VpnRepository>()); });
    r.registerLazySingleton<AppearanceService>(
        [&r] { return std::make_shared<AppearanceService>(r.get<VpnRepository>()); });
    // 12–16. Inert services.
    r.registerLazySingleton<LiveActivityService>([] { return std::make_shared<LiveActivityService>(); });
    r.registerLazySingleton<HapticsService>([] { return std::make_shared<HapticsService>(); });
    r.registerLazySingleton<HomeWidgetService>([] { return std::make_shared<HomeWidgetService>(); });
    r.registerLazySingleton<DeviceMetricsService>([] { return std::make_shared<DeviceMetricsService>(); });
    r.registerLazySingleton<DnsLeakTestService>([] { return std::make_shared<DnsLeakTestService>(); });
    // 26–27. Inert services.
    r.registerLazySingleton<InstalledAppsService>([] { return std::make_shared<InstalledAppsService>(); });
    r.registerLazySingleton<LanProxyService>([] { return std::make_shared<LanProxyService>(); });

    logger().info(QStringLiteral("[DI] Dependencies initialized"));
}

}  // namespace kestova
