#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

#include "core/async/async.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Lets everything that is already due or queued run.
void drainEvents() {
    test::waitUntil([] { return false; }, 30ms);
}

QCoro::Task<bool> waitCounting(async::Latch& latch, std::chrono::milliseconds limit, int& resumed) {
    const bool fired = co_await latch.wait(limit);
    ++resumed;
    co_return fired;
}

// A latch fired in the same pass of the event loop in which its wait times out: the waiter
// must resume exactly once. (A resume queued by the firing and then run after the time-out had
// already resumed the waiter used to touch the finished wait and resume a finished coroutine.)
TEST(Latch, FiredAsItsWaitTimesOutResumesTheWaiterOnce) {
    for (int round = 0; round < 10; ++round) {
        auto latch = std::make_unique<async::Latch>();
        int resumed = 0;
        // Both timers become due while the thread is busy and run in one pass, the firing first.
        QTimer::singleShot(20ms, latch.get(), [l = latch.get()] { l->fire(); });
        auto waiting = waitCounting(*latch, 20ms, resumed);
        std::this_thread::sleep_for(40ms);
        EXPECT_TRUE(runTask(std::move(waiting)));
        drainEvents();
        EXPECT_EQ(resumed, 1);
    }
}

TEST(Latch, WaitsAnswerFiredTimedOutAndAlreadyFired) {
    async::Latch latch;
    int resumed = 0;
    EXPECT_FALSE(runTask(waitCounting(latch, 10ms, resumed)));

    auto first = waitCounting(latch, 5s, resumed);
    auto second = waitCounting(latch, 5s, resumed);
    QTimer::singleShot(5ms, &latch, [&latch] { latch.fire(); });
    EXPECT_TRUE(runTask(std::move(first), 1s));
    EXPECT_TRUE(runTask(std::move(second), 1s));
    EXPECT_TRUE(runTask(waitCounting(latch, 0ms, resumed)));  // already fired
    drainEvents();
    EXPECT_EQ(resumed, 4);
}

// A waiter is never left hanging by a latch that goes away: it answers "not fired" at once.
TEST(Latch, WaiterOfALatchThatGoesAwayIsReleased) {
    auto latch = std::make_unique<async::Latch>();
    int resumed = 0;
    auto waiting = waitCounting(*latch, 5s, resumed);
    latch.reset();
    EXPECT_FALSE(runTask(std::move(waiting), 2s));
    drainEvents();
    EXPECT_EQ(resumed, 1);
}

TEST(WithTimeout, AnswersInTimeLateAndFailed) {
    const auto after = [](std::chrono::milliseconds delay, int value) -> QCoro::Task<int> {
        co_await async::sleep(delay);
        if (value < 0) throw std::runtime_error("failed");
        co_return value;
    };
    EXPECT_EQ(runTask(async::withTimeout(after(5ms, 7), 2s)), std::optional<int>(7));
    EXPECT_EQ(runTask(async::withTimeout(after(300ms, 7), 20ms)), std::nullopt);
    // The late task goes on after the answer; it ends before the test does.
    QEventLoop pause;
    QTimer::singleShot(400ms, &pause, &QEventLoop::quit);
    pause.exec();
    EXPECT_THROW(runTask(async::withTimeout(after(5ms, -1), 2s)), std::runtime_error);
    drainEvents();
}

}  // namespace
}  // namespace kestova
