/*
 * Tests two cubits. The first part tests server pinging: ScriptedProbe stands in for the network
 * check, records each host it is asked about and tracks how many probes overlap. This lets the
 * tests check that a category is probed one server at a time. They also check that statuses
 * outside the group survive, that empty or competing checks publish nothing, that nothing runs
 * after close, and that a reset mid-check still lets no second check overlap. The second part
 * tests quota loading and refresh against the fixture's subscription server.
 */
#include <gtest/gtest.h>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/traffic/traffic_cubit.h"
#include "data/mappers/server_mapper.h"
#include "support/catalog_fixture.h"

namespace kestova {
namespace {

using test::runTask;
using test::vless;
using namespace std::chrono_literals;

// Dereferences the mapper's result without a check, so every host given must form a parseable
// link.
QList<Server> servers(std::initializer_list<const char*> hosts) {
    QList<Server> list;
    for (const char* host : hosts)
        list.append(*ServerMapper::fromConfigUrl(vless(QString::fromLatin1(host))));
    return list;
}

// A probe whose answers the test gives one by one; it records what ran and when.
struct ScriptedProbe {
    // A host missing from the table answers -1, which the cubit reports as fail, as z.example
    // shows in the first test.
    QHash<QString, int> delays;  // by host
    QStringList calls;
    // running counts probes currently inside their sleep; maxRunning keeps the peak, so any value
    // above 1 means two probes overlapped.
    int running = 0;
    int maxRunning = 0;

    ServerPingCubit::Probe probe() {
        // The lambda captures this, so the ScriptedProbe must outlive every probe the cubit
        // starts. The 5 ms sleep keeps each probe open long enough for an overlapping one to be
        // seen.
        return [this](QString configUrl) -> QCoro::Task<int> {
            const QString host = ServerMapper::fromConfigUrl(configUrl)->host();
            calls.append(host);
            maxRunning = std::max(maxRunning, ++running);
            co_await async::sleep(5ms);
            --running;
            co_return delays.value(host, -1);
        };
    }
};

TEST(ServerPing, ChecksOneServerAtATimeAndKeepsOtherStatuses) {
    ScriptedProbe script;
    // Answers of 0 and 120 ms both count as reachable, while -1 is a failure.
    script.delays = {{"a.example", 0}, {"b.example", -1}, {"c.example", 120}};
    ServerPingCubit cubit(script.probe());
    const QList<Server> group = servers({"a.example", "b.example", "c.example"});
    const QList<Server> other = servers({"z.example"});
    // The earlier check on another category probes z.example first, which is why it leads the
    // calls list below.
    runTask(cubit.checkCategory(QStringLiteral("other"), other));
    ASSERT_EQ(cubit.state().statusFor(other[0].id()), PingStatus::fail);

    // Connected only after that check, so published holds just the Regular run's states.
    std::vector<ServerPingState> published;
    QObject::connect(&cubit, &ServerPingCubit::stateChanged,
                     [&] { published.push_back(cubit.state()); });
    runTask(cubit.checkCategory(QStringLiteral("Regular"), group));
    EXPECT_EQ(script.maxRunning, 1);
    EXPECT_EQ(script.calls, (QStringList{"z.example", "a.example", "b.example", "c.example"}));
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.front().checkingCategory, QStringLiteral("Regular"));
    // The first published state names the category but has marked no server yet; the second marks
    // a.example as checking. Servers are marked one by one.
    EXPECT_EQ(published.front().statusFor(group[2].id()), PingStatus::unknown);
    EXPECT_EQ(published[1].statusFor(group[0].id()), PingStatus::checking);
    EXPECT_EQ(cubit.state().checkingCategory, std::nullopt);
    EXPECT_EQ(cubit.state().statusFor(group[0].id()), PingStatus::ok);  // 0 ms answers
    EXPECT_EQ(cubit.state().statusFor(group[1].id()), PingStatus::fail);
    EXPECT_EQ(cubit.state().statusFor(other[0].id()), PingStatus::fail);  // outside the group: kept
    // a.example (0 ms) and c.example (120 ms) count; b.example (fail) does not: 2.
    EXPECT_EQ(cubit.state().availableAmong(group), 2);

    // forget returns one id to unknown; reset then empties the whole status map.
    cubit.forget(group[0].id());
    EXPECT_EQ(cubit.state().statusFor(group[0].id()), PingStatus::unknown);
    cubit.reset();
    EXPECT_TRUE(cubit.state().byId.isEmpty());
}

TEST(ServerPing, IgnoresEmptyGroupsAndSecondChecksAndStopsWhenClosed) {
    ScriptedProbe script;
    ServerPingCubit cubit(script.probe());
    int published = 0;
    QObject::connect(&cubit, &ServerPingCubit::stateChanged, [&] { ++published; });
    runTask(cubit.checkCategory(QStringLiteral("x"), {}));
    EXPECT_EQ(published, 0);

    // The task starts at once and is inside a.example's probe. The check on another category made
    // while it runs publishes nothing.
    auto running = cubit.checkCategory(QStringLiteral("a"), servers({"a.example", "b.example"}));
    const int before = published;
    runTask(cubit.checkCategory(QStringLiteral("b"),
                                servers({"c.example"})));  // another group: ignored
    EXPECT_EQ(published, before);
    // Closing while a.example's probe sleeps means the loop probes no further server and publishes
    // nothing when it resumes.
    cubit.close();
    runTask(std::move(running));
    EXPECT_EQ(script.calls, QStringList{"a.example"});  // nothing after close
    EXPECT_EQ(published, before);
}

// A list refresh resets the published state while a check runs: a second check must still wait
// for the first to end, so probes never overlap.
TEST(ServerPing, ResetDuringACheckDoesNotStartASecondOne) {
    ScriptedProbe script;
    ServerPingCubit cubit(script.probe());
    auto running = cubit.checkCategory(QStringLiteral("a"), servers({"a.example", "b.example"}));
    cubit.reset();
    ASSERT_EQ(cubit.state().checkingCategory, std::nullopt);
    runTask(cubit.checkCategory(QStringLiteral("b"), servers({"c.example"})));
    runTask(std::move(running));
    EXPECT_EQ(script.maxRunning, 1);
    EXPECT_EQ(script.calls, (QStringList{"a.example", "b.example"}));
    // Once the first has ended, the next check runs.
    runTask(cubit.checkCategory(QStringLiteral("b"), servers({"c.example"})));
    EXPECT_EQ(script.calls.last(), QStringLiteral("c.example"));
}

class TrafficTest : public ::testing::Test {
protected:
    test::CatalogFixture f;
    TrafficCubit cubit{f.repository};
};

TEST_F(TrafficTest, LoadsAndRefreshesTheQuota) {
    QJsonObject extra;
    // A limit of 1000 and 10 used become a limited quota of 10 of 1000 bytes.
    extra.insert("traffic_limit_bytes", 1000);
    extra.insert("traffic_used_bytes", 10);
    f.answer(200, test::subscriptionBody({vless("a.example")}, "2099-01-01T00:00:00Z", extra));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    runTask(cubit.load());
    EXPECT_EQ(cubit.state().quota, TrafficQuota(TrafficQuotaKind::limited, 10, 1000));

    extra.insert("traffic_used_bytes", 400);
    f.answer(200, test::subscriptionBody({vless("a.example")}, "2099-01-01T00:00:00Z", extra),
             "application/json", 50);
    // The refresh marks itself as refreshing before its request completes.
    auto first = cubit.refresh();
    EXPECT_TRUE(cubit.state().isRefreshing);
    runTask(cubit.refresh());  // ignored while one runs
    auto forced = cubit.refresh(true);
    runTask(std::move(first));
    runTask(std::move(forced));
    // One request was made by the initial fetch and one by the refresh, so the plain second
    // refresh sent nothing.
    EXPECT_EQ(f.server.requestCount(), 2);  // the forced one joined the running refresh's request
    EXPECT_FALSE(cubit.state().isRefreshing);
    EXPECT_EQ(cubit.state().quota.usedBytes(), 400);

    // A 500 answer fails the refresh; the quota keeps its last value of 400.
    f.answer(500, "");
    runTask(cubit.refresh());
    EXPECT_FALSE(cubit.state().isRefreshing);  // a failed refresh still ends
    EXPECT_EQ(cubit.state().quota.usedBytes(), 400);
}

}  // namespace
}  // namespace kestova
