#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include "blocs/server_selection/server_selection_bloc.h"
#include "core/platform/json_file_preferences_store.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/repositories/subscription_repository.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

using namespace kestova;

namespace {

QByteArray subscription(int count) {
    QJsonArray servers;
    QJsonArray nodes;
    for (int i = 0; i < count; ++i) {
        servers.append(
            QStringLiteral("vless://0b7a1c2e-1111-4222-8333-944455556666@s%1.example:443"
                           "?security=reality&sni=www.example.com&fp=chrome&pbk=key&sid=ab&type=tcp"
                           "&flow=xtls-rprx-vision#de:Server%20%1")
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

}  // namespace
