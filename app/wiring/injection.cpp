/*
 * Builds the application's object graph in the process-wide ServiceRegistry.
 * installRemoteConfigPlatform installs the remote-config backend once, over its own HTTP client
 * and the user data directory. initializeDi registers most services as lazy singletons whose
 * factories call r.get when they first run, so a dependency only has to be registered by the time
 * it is first needed, not before its dependents. ChooseAppsBloc is registered as a factory;
 * RootNavigation and AppLifecycleService are registered as ready instances. Links the host
 * receives reach DeeplinkService only once that service is first created.
 */
#include "wiring/injection.h"

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "core/log/log_service.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/host_link_inbox.h"
#include "core/theme/appearance.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "data/repositories/connection_history_repository.h"
#include "data/repositories/subscription_repository.h"
#include "data/repositories/vpn_repository.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "data/resolvers/server_priority_repository.h"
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
#include "tunnel/tunnel_client.h"
#include "tunnel_desktop/core_version.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "tunnel_desktop/runtime_dirs.h"

namespace kestova {

namespace {

// The links the host was given (its own command line first, then what later starts forwarded)
// go to the deep-link service, which keeps them until it is started.
void takeHostLinks(DeeplinkService& service) {
    HostLinkInbox& inbox = HostLinkInbox::instance();
    // The start link is taken first, so the host's own command-line link reaches the service
    // before any forwarded ones.
    if (const std::optional<QString> startLink = inbox.takeStartLink())
        service.receiveLink(*startLink);
    // Drains the whole pending list each time it runs: once now for links that arrived before the
    // service existed, then again on every linkArrived.
    const auto takePending = [&service, &inbox] {
        for (const QString& link : inbox.takePending()) service.receiveLink(link);
    };
    takePending();
    // The service is the connection's context, so the connection ends when the service object is
    // destroyed.
    QObject::connect(&inbox, &HostLinkInbox::linkArrived, &service, takePending);
}

}  // namespace

void installRemoteConfigPlatform() {
    // Installs the platform only once; a platform already installed is kept.
    if (hasRemoteConfigPlatform()) return;
    // The data directory is passed as a callable and read on each use, not at install time.
    setRemoteConfigPlatform(std::make_shared<HttpRemoteConfigPlatform>(
        std::make_shared<HttpClient>(), [] { return userDataDir(); }));
}

void initializeDi() {
    logger().info(QStringLiteral("[DI] Initializing dependencies"));
    // r refers to the registry singleton, so the factories below can capture it by reference after
    // this function returns.
    auto& r = ServiceRegistry::instance();
    // Clearing the app log buffer also clears the tunnel's native journal through TunnelClient.
    AppLogBuffer::instance().setNativeJournalClearer(
        []() -> QCoro::Task<> { co_await TunnelClient::clearJournal(); });

    // Root navigation handle.
    if (!r.isRegistered<RootNavigation>()) {
        // Registered only when absent, so a navigation handle registered earlier is kept.
        r.registerSingleton<RootNavigation>(std::make_shared<RootNavigation>());
    }
    // The shared HTTP client and the API client over it.
    r.registerLazySingleton<HttpClient>([] { return std::make_shared<HttpClient>(); });
    r.registerLazySingleton<ApiClient>(
        [&r] { return std::make_shared<ApiClient>(r.get<HttpClient>()); });
    // Local store, catalog and history.
    r.registerLazySingleton<LocalDataSource>([] { return std::make_shared<LocalDataSource>(); });
    r.registerLazySingleton<VpnRepository>(
        [&r] { return std::make_shared<VpnRepository>(r.get<LocalDataSource>()); });
    r.registerLazySingleton<SubscriptionRepository>([&r] {
        // Default timings and clock, plus CoreVersion::get as the function the repository calls
        // for the core version.
        return std::make_shared<SubscriptionRepository>(
            r.get<LocalDataSource>(), r.get<ApiClient>(), SubscriptionRepository::Timings{},
            SubscriptionRepository::Clock{}, &CoreVersion::get);
    });
    r.registerLazySingleton<ConnectionHistoryRepository>(
        [&r] { return std::make_shared<ConnectionHistoryRepository>(r.get<LocalDataSource>()); });
    // Language and appearance.
    r.registerLazySingleton<AppLanguageService>(
        [&r] { return std::make_shared<AppLanguageService>(r.get<VpnRepository>()); });
    r.registerLazySingleton<AppearanceService>(
        [&r] { return std::make_shared<AppearanceService>(r.get<VpnRepository>()); });
    // Usage and connection history.
    r.registerLazySingleton<UsageStatsRepository>(
        [] { return std::make_shared<UsageStatsRepository>(); });
    r.registerLazySingleton<ConnectionHistoryService>([&r] {
        return std::make_shared<ConnectionHistoryService>(r.get<ConnectionHistoryRepository>(),
                                                          r.get<UsageStatsRepository>());
    });
    // Inert services.
    r.registerLazySingleton<LiveActivityService>(
        [] { return std::make_shared<LiveActivityService>(); });
    r.registerLazySingleton<HapticsService>([] { return std::make_shared<HapticsService>(); });
    r.registerLazySingleton<HomeWidgetService>(
        [] { return std::make_shared<HomeWidgetService>(); });
    r.registerLazySingleton<DeviceMetricsService>(
        [] { return std::make_shared<DeviceMetricsService>(); });
    r.registerLazySingleton<DnsLeakTestService>(
        [] { return std::make_shared<DnsLeakTestService>(); });
    // Fastest server.
    r.registerLazySingleton<ServerPriorityRepository>(
        [&r] { return std::make_shared<ServerPriorityRepository>(r.get<ApiClient>()); });
    r.registerLazySingleton<FastestServerResolver>([&r] {
        return std::make_shared<FastestServerResolver>(r.get<ServerPriorityRepository>(),
                                                       r.get<SubscriptionRepository>());
    });
    // Deep links.
    r.registerLazySingleton<DeeplinkService>([] {
        auto service = std::make_shared<DeeplinkService>();
        // Links are taken inside the factory, so they wait in the inbox until something first asks
        // for DeeplinkService.
        takeHostLinks(*service);
        return service;
    });
    // The two central state holders.
    r.registerLazySingleton<VpnBloc>([] { return std::make_shared<VpnBloc>(); });
    r.registerLazySingleton<ServerSelectionBloc>([&r] {
        return std::make_shared<ServerSelectionBloc>(r.get<LocalDataSource>(),
                                                     r.get<SubscriptionRepository>());
    });
    // Remote configuration: the shared fetcher, the update check and the promotional offer.
    r.registerLazySingleton<RemoteConfigFetcher>(
        [] { return std::make_shared<RemoteConfigFetcher>(); });
    r.registerLazySingleton<UpdateConfigService>(
        [&r] { return std::make_shared<UpdateConfigService>(r.get<RemoteConfigFetcher>()); });
    r.registerLazySingleton<AdConfigService>(
        [&r] { return std::make_shared<AdConfigService>(r.get<RemoteConfigFetcher>()); });
    // The connection: the one desktop engine of the process and the service that drives it.
    r.registerLazySingleton<DesktopTunnel>([] { return TunnelService::makeDesktopTunnel(); });
    r.registerLazySingleton<TunnelService>([&r] {
        return std::make_shared<TunnelService>(r.get<DesktopTunnel>(), r.get<VpnRepository>());
    });
    // Inert services.
    r.registerLazySingleton<InstalledAppsService>(
        [] { return std::make_shared<InstalledAppsService>(); });
    r.registerLazySingleton<LanProxyService>([] { return std::make_shared<LanProxyService>(); });
    // Per-application routing (a factory).
    r.registerFactory<ChooseAppsBloc>([&r] {
        // Registered with registerFactory, unlike the lazy singletons around it; each instance is
        // built over the shared InstalledAppsService and VpnRepository.
        return std::make_shared<ChooseAppsBloc>(r.get<InstalledAppsService>(),
                                                r.get<VpnRepository>());
    });

    // Server delay checks through the tunnel service, one probe core at a time.
    r.registerLazySingleton<ServerPingCubit>([&r] {
        // Resolved when the cubit is created; the shared_ptr in the callback keeps TunnelService
        // alive as long as the callback exists.
        std::shared_ptr<TunnelService> tunnel = r.get<TunnelService>();
        return std::make_shared<ServerPingCubit>(
            [tunnel](QString configUrl) { return tunnel->probeConfigUrl(std::move(configUrl)); });
    });
    // Traffic, expiry reminders and key import.
    r.registerLazySingleton<TrafficCubit>(
        [&r] { return std::make_shared<TrafficCubit>(r.get<SubscriptionRepository>()); });
    r.registerLazySingleton<SubscriptionExpiryNotifier>([&r] {
        return std::make_shared<SubscriptionExpiryNotifier>(r.get<SubscriptionRepository>());
    });
    r.registerLazySingleton<SubscriptionImportService>([&r] {
        // The first get of this service resolves all four dependencies, creating any that do not
        // exist yet.
        return std::make_shared<SubscriptionImportService>(
            r.get<SubscriptionExpiryNotifier>(), r.get<SubscriptionRepository>(),
            r.get<ServerSelectionBloc>(), r.get<TrafficCubit>());
    });
    // What the home screens build differently on the desktop.
    r.registerLazySingleton<PlatformHomeConfig>(
        [] { return std::make_shared<PlatformHomeConfig>(PlatformHomeConfig::desktop()); });
    // The teardown on the way out; observes the application from now on.
    auto lifecycle = std::make_shared<AppLifecycleService>();
    // Created eagerly and registered before initialize(), so the service is already in the
    // registry when it begins observing.
    r.registerSingleton<AppLifecycleService>(lifecycle);
    lifecycle->initialize();

    logger().info(QStringLiteral("[DI] Dependencies initialized"));
}

}  // namespace kestova
