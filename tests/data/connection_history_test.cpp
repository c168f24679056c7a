/*
 * Tests the connection history repository, which keeps its sessions as one JSON array in the fake
 * platform's store. Appends are written newest first and cut to 100, and damaged documents load as
 * empty or with their bad entries skipped. The tests read and write env.store under the same key
 * the repository uses.
 */
#include <gtest/gtest.h>

#include "data/repositories/connection_history_repository.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::runTask;
using namespace std::chrono_literals;

class HistoryTest : public ::testing::Test {
protected:
    // Writes raw text under the history key without going through append, so load() can be given
    // any document.
    void store(const char* json) {
        runTask(env.store->setString(LocalDataSource::connectionHistoryJsonKey,
                                     QString::fromUtf8(json)));
    }
    test::TestEnvironment env;
    ConnectionHistoryRepository repo{std::make_shared<LocalDataSource>()};
};

TEST_F(HistoryTest, StoresTheDocumentNewestFirst) {
    const QDateTime at(QDate(2026, 12, 14), QTime(9, 5, 7, 123));
    runTask(repo.append({QStringLiteral("Frankfurt"), QStringLiteral("de"), at, 61900ms}));
    runTask(repo.append({QStringLiteral("Untitled"), QString(), at.addSecs(100), 2s}));
    // Duration is kept in whole seconds, so 61900 ms is stored as 61. The timestamp keeps its
    // milliseconds.
    EXPECT_EQ(runTask(env.store->getString(LocalDataSource::connectionHistoryJsonKey)),
              QStringLiteral(
                  R"([{"name":"Untitled","cc":"","at":"2026-12-14T09:06:47.123","sec":2},)"
                  R"({"name":"Frankfurt","cc":"de","at":"2026-12-14T09:05:07.123","sec":61}])"));
    const auto sessions = runTask(repo.load());
    ASSERT_EQ(sessions.size(), 2u);
    // Index 1 is the older session, since load returns the newest first.
    EXPECT_EQ(sessions[1].name, QStringLiteral("Frankfurt"));
    EXPECT_EQ(sessions[1].at, at);
    EXPECT_EQ(sessions[1].duration, 61s);
}

TEST_F(HistoryTest, KeepsTheNewest100) {
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    std::vector<ConnectionSession> last;
    for (int i = 0; i < 101; ++i) {
        // append returns the list as it was kept after the write.
        last = runTask(repo.append({QString::number(i), QString(), start.addSecs(i), 1s}));
    }
    ASSERT_EQ(last.size(), 100u);
    // The loop appends names 0 to 100, 101 in all. The oldest, "0", is dropped, which leaves "100"
    // first and "1" last.
    EXPECT_EQ(last.front().name, QStringLiteral("100"));
    EXPECT_EQ(last.back().name, QStringLiteral("1"));
    EXPECT_EQ(runTask(repo.load()).size(), 100u);
}

TEST_F(HistoryTest, DamagedHistoryReadsAsEmptyOrSkipsEntries) {
    store(R"([{"name":"a","sec":3},{"name":"b","at":"2026-01-01T10:00:00.000","sec":4.9},
             {"at":"2026-01-01T10:00:00.123456"}, 7, {"at":"not a date"}])");
    auto sessions = runTask(repo.load());
    ASSERT_EQ(sessions.size(), 2u);  // no "at", a number and a bad date are skipped
    EXPECT_EQ(sessions[0].name, QStringLiteral("b"));
    // The fractional 4.9 is cut to 4 seconds.
    EXPECT_EQ(sessions[0].duration, 4s);
    // The third entry has only a time, with microsecond digits, and loads with an empty name and
    // an empty country code.
    EXPECT_EQ(sessions[1].name, QString());
    EXPECT_EQ(sessions[1].cc, QString());

    // Each of these makes the whole document load as empty, not just one entry: a name of the
    // wrong type, a non-array, cut-off or empty text, and durations that are far too large, far
    // negative, or above what the stored duration holds.
    for (const char* damaged : {R"([{"name":5,"at":"2026-01-01T10:00:00.000"}])", "{\"a\":1}", "[{",
                                "", R"([{"at":"2026-01-01T10:00:00.000","sec":1e300}])",
                                R"([{"at":"2026-01-01T10:00:00.000","sec":-1e300}])",
                                R"([{"at":"2026-01-01T10:00:00.000","sec":9.3e15}])"}) {
        store(damaged);
        EXPECT_TRUE(runTask(repo.load()).empty()) << damaged;
    }
}

TEST_F(HistoryTest, LongestStorableDurationReadsBack) {
    // Far beyond any real session, yet within what the stored duration holds.
    store(R"([{"at":"2026-01-01T10:00:00.000","sec":9000000000000000}])");
    const auto sessions = runTask(repo.load());
    ASSERT_EQ(sessions.size(), 1u);
    // 9e15 seconds still loads, but the 9.3e15 tried above loads as empty.
    EXPECT_EQ(sessions[0].duration, std::chrono::seconds(9000000000000000));
}

}  // namespace
}  // namespace kestova
