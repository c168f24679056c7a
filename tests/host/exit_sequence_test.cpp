// The order of a close on a real window (offscreen): hide at once, the application's teardown
// within its bound, then the native cleanup, then the quit; each at most once.
#include <gtest/gtest.h>

#include <QQuickView>
#include <QSignalSpy>

#include "core/async/async.h"
#include "exit_sequence.h"
#include "support/run_task.h"

namespace kestova::host {
namespace {

using namespace std::chrono_literals;

// An offscreen window is shown before each test; the steps list records what ran and in which
// order.
class ExitSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(480, 820);
        view.show();
    }

    // The cleanup and quit callbacks only append to steps; the cleanup label also records whether
    // the window was still visible when it ran.
    std::unique_ptr<ExitSequence> make(ExitSequence::Teardown teardown,
                                       std::chrono::milliseconds bound = 2000ms) {
        ExitSequenceTimings timings;
        timings.teardown = bound;
        return std::make_unique<ExitSequence>(
            view, std::move(teardown),
            [this] { steps.push_back(view.isVisible() ? "cleanup (window shown)" : "cleanup"); },
            [this] { steps.push_back("quit"); }, timings);
    }

    // The teardown labels itself on entry, noting whether the window was still visible, and adds
    // "teardown done" only after its sleep.
    ExitSequence::Teardown teardownTaking(std::chrono::milliseconds duration) {
        return [this, duration]() -> QCoro::Task<> {
            steps.push_back(view.isVisible() ? "teardown (window shown)" : "teardown");
            co_await async::sleep(duration);
            steps.push_back("teardown done");
        };
    }

    bool quit() const { return std::find(steps.begin(), steps.end(), "quit") != steps.end(); }

    QQuickView view;
    std::vector<std::string> steps;
};

// view.close() must run the whole start before it returns: hide the window, emit closingStarted
// once, and enter the teardown, which is why "teardown" is already recorded without the
// visible-window label.
TEST_F(ExitSequenceTest, CloseHidesAtOnceThenWaitsForTheTeardownThenCleansUpAndQuits) {
    auto sequence = make(teardownTaking(50ms));
    QSignalSpy closing(sequence.get(), &ExitSequence::closingStarted);
    view.close();
    EXPECT_FALSE(view.isVisible()) << "hidden before anything else happens";
    EXPECT_TRUE(sequence->isClosing());
    EXPECT_EQ(closing.size(), 1);
    EXPECT_EQ(steps, std::vector<std::string>({"teardown"}))
        << "the cleanup waits for the teardown";
    ASSERT_TRUE(test::waitUntil([&] { return quit(); }));
    // The cleanup comes only after "teardown done", and quit comes last.
    EXPECT_EQ(steps, std::vector<std::string>({"teardown", "teardown done", "cleanup", "quit"}));
}

TEST_F(ExitSequenceTest, ATeardownThatHangsGetsItsBoundAndNoMore) {
    async::Latch never;
    // The teardown waits an hour on a latch that is not fired until the end, so only the 100 ms
    // bound can let the close go on.
    auto sequence =
        make([&never]() -> QCoro::Task<> { co_await never.wait(std::chrono::hours(1)); }, 100ms);
    view.close();
    ASSERT_TRUE(test::waitUntil([&] { return quit(); }, 5s));
    // The hanging teardown records nothing, so only the cleanup and the quit appear.
    EXPECT_EQ(steps, std::vector<std::string>({"cleanup", "quit"}));
    // Let the late teardown finish, as the process would never wait for.
    never.fire();
    test::runTask(async::sleep(10ms));
    // Firing the latch after the quit must not run the cleanup or the quit a second time.
    EXPECT_EQ(steps, std::vector<std::string>({"cleanup", "quit"}));
}

TEST_F(ExitSequenceTest, AFailingTeardownStillEndsInCleanupAndQuit) {
    // The exception is thrown after a suspension, so it comes out of the running coroutine and not
    // out of the call that created it.
    auto sequence = make([]() -> QCoro::Task<> {
        co_await async::sleep(1ms);
        throw std::runtime_error("disconnect broke");
    });
    view.close();
    ASSERT_TRUE(test::waitUntil([&] { return quit(); }));
    EXPECT_EQ(steps, std::vector<std::string>({"cleanup", "quit"}));
}

TEST_F(ExitSequenceTest, RepeatedCloseRequestsRunEverythingOnce) {
    auto sequence = make(teardownTaking(30ms));
    QSignalSpy closing(sequence.get(), &ExitSequence::closingStarted);
    view.close();
    // Both an explicit request and a second close of the window shown again must join the close
    // already under way.
    sequence->requestClose();
    view.show();  // a close request on a window shown again meanwhile
    view.close();
    ASSERT_TRUE(test::waitUntil([&] { return quit(); }));
    // Waits well past the 30 ms teardown so a duplicate cleanup or quit would have time to appear.
    test::runTask(async::sleep(60ms));
    EXPECT_EQ(closing.size(), 1);
    auto count = [&](const std::string& prefix) {
        return std::count_if(steps.begin(), steps.end(),
                             [&](const std::string& step) { return step.starts_with(prefix); });
    };
    EXPECT_EQ(count("teardown done"), 1);
    EXPECT_EQ(count("cleanup"), 1);
    EXPECT_EQ(count("quit"), 1);
}

TEST_F(ExitSequenceTest, SessionEndCleansUpBeforeItReturns) {
    // A 1000 ms teardown that endSession is not meant to wait for.
    auto sequence = make(teardownTaking(1000ms));
    sequence->endSession();
    EXPECT_FALSE(view.isVisible());
    // The teardown never started: the session-end path runs the cleanup and the quit before it
    // returns, with the window hidden first.
    EXPECT_EQ(steps, std::vector<std::string>({"cleanup", "quit"}))
        << "nothing is left for after the handler: the process may end right then";
}

TEST_F(ExitSequenceTest, SessionEndDuringTheTeardownDoesNotWaitForItNorRepeatLater) {
    auto sequence = make(teardownTaking(50ms));
    view.close();
    // The teardown has already started from the close; endSession still runs the cleanup and the
    // quit right away.
    sequence->endSession();
    EXPECT_EQ(steps, std::vector<std::string>({"teardown", "cleanup", "quit"}));
    // 120 ms is more than the 50 ms teardown needs, so its late "teardown done" shows up, with no
    // second cleanup or quit after it.
    test::runTask(async::sleep(120ms));
    EXPECT_EQ(steps, std::vector<std::string>({"teardown", "cleanup", "quit", "teardown done"}));
}

}  // namespace
}  // namespace kestova::host
