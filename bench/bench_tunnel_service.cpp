// Speed of the tunnel service's connect against the stand-in core and fake service tools.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/navigation/root_navigation.h"
#include "data/repositories/connection_history_repository.h"
#include "data/repositories/vpn_repository.h"
#include "services/connection_history_service.h"
#include "services/tunnel_service.h"
#include "support/catalog_fixture.h"
#include "support/engine_sandbox.h"
#include "support/run_task.h"
#include "tunnel_desktop/desktop_tunnel.h"

namespace {

using namespace std::chrono_literals;
using namespace kestova;
using test::runTask;

// From connect() to the connected state of the VPN state holder, less what is not the
// client's: the stand-in core's own start (measured beside, "core_start_ms") and the engine's
// fixed settling pause. What remains is server selection, profile, settings, driving the core
// and the service, and the status reaching the state holder. Argument 0: the product's polling
// pauses; 1: short ones. For a median of several runs pass --benchmark_repetitions.
void BM_TunnelServiceConnect(benchmark::State& state) {
    test::DefaultPortsLock ports;
    test::CatalogFixture catalog;
    test::EngineSandbox sandbox(platformServiceControl());
    sandbox.installService(1);
    auto& registry = ServiceRegistry::instance();
    // Starts from an empty registry so objects registered by an earlier run are not picked up; it
    // is cleared again at the end so it does not keep this run's objects alive.
    registry.reset();

    const QString link = test::vless(QStringLiteral("127.0.0.2"), QStringLiteral("de:Bench"));
    catalog.answer(200, test::subscriptionBody({link}));
    // runTask waits for the fetch, so the one-server catalog is stored before the selection bloc
    // loads it.
    runTask(catalog.repository->fetchFromUrl(catalog.address()));
    auto selection = std::make_shared<ServerSelectionBloc>(catalog.local, catalog.repository);
    selection->add(ServerSelectionLoaded{});
    test::waitUntil([&] { return !selection->state().servers.isEmpty(); });
    // waitUntil can return without the condition being met, so an empty list is checked here and
    // the run is skipped.
    if (selection->state().servers.isEmpty()) {
        state.SkipWithError("no catalog");
        return;
    }
    selection->add(ServerPicked{selection->state().servers.front()});
    // Waits until the pick has taken effect, so that connect uses the picked server.
    test::waitUntil([&] { return !selection->state().isFastest(); });

    auto settings = std::make_shared<VpnRepository>(catalog.local);
    auto vpn = std::make_shared<VpnBloc>();
    registry.registerSingleton<RootNavigation>(std::make_shared<RootNavigation>());
    registry.registerSingleton<VpnRepository>(settings);
    registry.registerSingleton<VpnBloc>(vpn);
    registry.registerSingleton<ServerSelectionBloc>(selection);
    registry.registerSingleton<ConnectionHistoryService>(std::make_shared<ConnectionHistoryService>(
        std::make_shared<ConnectionHistoryRepository>(catalog.local),
        std::make_shared<UsageStatsRepository>()));

    auto options = sandbox.options();
    // Starts from the default timings; serviceSettle is fixed at 50 ms because it is subtracted
    // from each measurement.
    options.timings = DesktopTunnel::Timings();
    options.timings.serviceSettle = 50ms;
    // Argument 1 shortens both polling pauses to 5 ms; argument 0 keeps the defaults.
    if (state.range(0)) {
        options.timings.socksPause = 5ms;
        options.timings.servicePoll = 5ms;
    }
    auto engine = std::make_shared<DesktopTunnel>(DesktopTunnel::LogSink{},
                                                  DesktopTunnel::StatusSink{}, options);
    auto tunnel = std::make_shared<TunnelService>(engine, settings);
    registry.registerSingleton<TunnelService>(tunnel);
    // In seconds, to match the other terms of the iteration time: 50 ms gives 0.05.
    const double settle = std::chrono::duration<double>(options.timings.serviceSettle).count();
    const double coreStart = test::coreStartSeconds(sandbox);
    // coreStartSeconds signals failure with a negative value.
    if (coreStart < 0) {
        state.SkipWithError("the stand-in core did not start");
        return;
    }

    QElapsedTimer clock;
    qint64 connectedAt = -1;
    // Records only the first time the state becomes connected in each iteration, measured from
    // clock.start().
    QObject::connect(vpn.get(), &VpnBloc::stateChanged, [&] {
        if (vpn->state().linkState == VpnLinkState::connected && connectedAt < 0)
            connectedAt = clock.nsecsElapsed();
    });
    for (auto _ : state) {
        // Cleared before each iteration so a timestamp from the previous connection is not reused.
        connectedAt = -1;
        vpn->add(ConnectingStarted{});
        clock.start();
        // runTask waits for connect to finish, and the stateChanged handler runs during it.
        runTask(tunnel->connect());
        if (connectedAt < 0) {
            state.SkipWithError("not connected");
            break;
        }
        // Example: connected at 900 ms with a 0.05 s settle and a 0.6 s core start gives 0.25 s.
        // Measurement noise can make the difference negative, so it is clamped at zero.
        state.SetIterationTime(std::max(0.0, double(connectedAt) / 1e9 - settle - coreStart));
        // Disconnects so that every iteration starts from the same disconnected state.
        vpn->add(DisconnectingStarted{});
        runTask(tunnel->disconnect());
        vpn->add(DisconnectingFinished{});
    }
    state.counters["core_start_ms"] = coreStart * 1e3;
    registry.reset();
}
BENCHMARK(BM_TunnelServiceConnect)
    ->ArgName("short_pauses")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
