#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>

#include "blocs/server_selection/server_selection_bloc.h"
#include "core/platform/json_file_preferences_store.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/mappers/server_mapper.h"
#include "data/repositories/subscription_repository.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

using namespace kestova;

namespace {

// Reality links of about 170 bytes, or (`compact`) tls links of about 90, as a catalog of
// 100,000 servers has them to stay under the download limit.
QByteArray subscription(int count, bool compact = false) {
    QJsonArray servers;
    QJsonArray nodes;
    for (int i = 0; i < count; ++i) {
        servers.append(
            compact
                ? QStringLiteral("vless://0b7a1c2e-1111-4222-8333-944455556666@s%1.example:443"
                                 "?security=tls&type=tcp#de:S%1")
                      .arg(i)
                : QStringLiteral("vless://0b7a1c2e-1111-4222-8333-944455556666@s%1.example:443"
                                 "?security=reality&sni=www.example.com&fp=chrome&pbk=key&sid=ab"
                                 "&type=tcp&flow=xtls-rprx-vision#de:Server%20%1")
                      .arg(i));
        nodes.append(QStringLiteral("node-%1").arg(i));
    }
    QJsonObject body;
    body.insert("expires_at", "2099-01-01T00:00:00Z");
    body.insert("servers", servers);
    body.insert("server_nodes", nodes);
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// A served subscription of N servers: fetch, parse, store, and the loaded selection state.
void BM_ImportSubscription(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QByteArray body = subscription(count);
    test::LocalHttpServer server([&body](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{200, body, "application/json"};
    });
    server.start();
    QTemporaryDir dir;
    setPreferencesStore(
        std::make_shared<JsonFilePreferencesStore>(dir.filePath("preferences.json")));
    auto local = std::make_shared<LocalDataSource>();
    auto repository = std::make_shared<SubscriptionRepository>(
        local, std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    ServerSelectionBloc bloc(local, repository);
    // Each import logs its steps, and each clearing the gating of the start screen; on the
    // console they would bury the figures (the in-memory application log still records them,
    // as it does in the app). A failed import ends the benchmark with an error instead.
    QLoggingCategory::setFilterRules(QStringLiteral("kestova.info=false\nkestova.warning=false"));
    for (auto _ : state) {
        const SubscriptionFetchResult result =
            test::runTask(repository->fetchFromUrl(server.url("/k").toString()));
        if (!result.isSuccess()) state.SkipWithError("fetch failed");
        // The change signal queues a load; wait for the state that lists every server.
        if (!test::waitUntil([&] { return bloc.state().servers.size() == count; },
                             std::chrono::seconds(30))) {
            state.SkipWithError("selection never loaded");
        }
        state.PauseTiming();
        test::runTask(repository->clear());
        test::waitUntil([&] { return bloc.state().servers.isEmpty(); });
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
    QLoggingCategory::setFilterRules({});
    setPreferencesStore(nullptr);
}
BENCHMARK(BM_ImportSubscription)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// The longest time the event loop went without running a 1 ms timer: how long the UI thread
// was blocked while the measured steps ran. Also the CPU time the UI thread spent meanwhile,
// which the machine's load moves much less than the gaps: it bounds what the steps themselves
// cost the UI thread.
class StallProbe {
public:
    StallProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart()); });
    }
    void start() {
        m_longest = 0;
        m_cpuAtStart = threadCpuMs();
        m_since.start();
        m_timer.start();
    }
    // Milliseconds.
    qint64 stop() {
        m_timer.stop();
        m_cpu = threadCpuMs() - m_cpuAtStart;
        return std::max(m_longest, m_since.elapsed());
    }
    // The UI thread's CPU time between the last start() and stop(), in milliseconds.
    double cpuMs() const { return m_cpu; }

private:
    static double threadCpuMs() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    }

    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
    double m_cpuAtStart = 0;
    double m_cpu = 0;
};

// Import, pick and rename on a catalog of N servers: the longest UI-thread stall of each step
// (counters, in ms) and the wall time of the three (the benchmark's time). A pick ends when
// its write is on disk, so `pick_ms` also holds the store's cost of writing the choice.
// `*_ui_cpu_ms` is the UI thread's CPU time in each step (the most of the rounds): the figure to
// compare on a loaded machine; `idle_ui_cpu_per_s_ms` is what the probe itself costs per second.
// `idle_stall_ms` is the longest gap of the idle loop before the steps: the share of the figures
// that comes from the machine's load.
void BM_CatalogStalls(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QByteArray body = subscription(count, true);
    test::LocalHttpServer server([&body](const test::LocalHttpServer::Request&) {
        return test::LocalHttpServer::Response{200, body, "application/json"};
    });
    server.start();
    QTemporaryDir dir;
    auto store = std::make_shared<JsonFilePreferencesStore>(dir.filePath("preferences.json"));
    setPreferencesStore(store);
    auto local = std::make_shared<LocalDataSource>();
    auto repository = std::make_shared<SubscriptionRepository>(
        local, std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    ServerSelectionBloc bloc(local, repository);
    QLoggingCategory::setFilterRules(QStringLiteral("kestova.info=false\nkestova.warning=false"));
    StallProbe probe;
    // The longest gap of an idle loop: what the machine's load alone adds to every figure.
    probe.start();
    test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    const qint64 idleStall = probe.stop();
    // What the probe and the idle loop cost the UI thread per millisecond: the share of each
    // step's CPU figure that is not the step's own.
    const double idleCpuPerMs = probe.cpuMs() / 500.0;
    qint64 importStall = 0, pickStall = 0, renameStall = 0;
    double pickMs = 0, importCpu = 0, pickCpu = 0, renameCpu = 0;
    int rounds = 0;
    for (auto _ : state) {
        probe.start();
        const SubscriptionFetchResult result =
            test::runTask(repository->fetchFromUrl(server.url("/k").toString()));
        if (!result.isSuccess()) state.SkipWithError("fetch failed");
        if (!test::waitUntil([&] { return bloc.state().servers.size() == count; },
                             std::chrono::seconds(60))) {
            state.SkipWithError("selection never loaded");
            break;
        }
        importStall = std::max(importStall, probe.stop());
        importCpu = std::max(importCpu, probe.cpuMs());

        const Server picked = bloc.state().servers.at(count / 2);
        probe.start();
        QElapsedTimer pickTime;
        pickTime.start();
        bloc.add(ServerPicked{picked});
        test::waitUntil([&] { return bloc.state().selectedId == picked.id(); });
        // The pick is published once its write has landed.
        pickStall = std::max(pickStall, probe.stop());
        pickCpu = std::max(pickCpu, probe.cpuMs());
        pickMs += static_cast<double>(pickTime.nsecsElapsed()) / 1e6;

        const Server renamed = bloc.state().servers.at(count / 3);
        const QString link =
            *ServerMapper::withDisplayName(renamed.configUrl(), QStringLiteral("Renamed"));
        probe.start();
        bloc.add(ServerEdited{renamed.id(), link});
        if (!test::waitUntil(
                [&] {
                    return bloc.state().servers.at(count / 3).name() == QStringLiteral("Renamed");
                },
                std::chrono::seconds(60))) {
            state.SkipWithError("rename never loaded");
            break;
        }
        renameStall = std::max(renameStall, probe.stop());
        renameCpu = std::max(renameCpu, probe.cpuMs());
        ++rounds;

        state.PauseTiming();
        test::runTask(repository->clear());
        test::waitUntil([&] { return bloc.state().servers.isEmpty(); });
        store->flush();
        state.ResumeTiming();
    }
    state.counters["idle_stall_ms"] = static_cast<double>(idleStall);
    state.counters["import_stall_ms"] = static_cast<double>(importStall);
    state.counters["pick_stall_ms"] = static_cast<double>(pickStall);
    state.counters["rename_stall_ms"] = static_cast<double>(renameStall);
    state.counters["pick_ms"] = rounds ? pickMs / rounds : 0;
    state.counters["idle_ui_cpu_per_s_ms"] = idleCpuPerMs * 1000;
    state.counters["import_ui_cpu_ms"] = importCpu;
    state.counters["pick_ui_cpu_ms"] = pickCpu;
    state.counters["rename_ui_cpu_ms"] = renameCpu;
    QLoggingCategory::setFilterRules({});
    setPreferencesStore(nullptr);
}
BENCHMARK(BM_CatalogStalls)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
