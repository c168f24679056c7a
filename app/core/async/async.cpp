/*
 * Provides the coroutine helpers the blocs build on: detached runs whose escaping errors go to one
 * process-wide handler, time-sliced loops on the calling thread, and a one-shot latch with
 * deadlines that withTimeout races a task against. A waiter registers a weak entry with the latch
 * and suspends with its own timer. It is resumed through a zero-delay single shot on that timer by
 * the first of fire, time-out or the latch's destruction.
 */
#include "core/async/async.h"

#include <QElapsedTimer>
#include <QTimer>

#include <coroutine>

namespace kestova::async {

namespace {
AsyncErrorHandler& handler() {
    // Built on first use and empty until set; reportAsyncError then drops errors.
    static AsyncErrorHandler h;
    return h;
}

QCoro::Task<> guarded(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportAsyncError(std::current_exception());
    }
}

QCoro::Task<> finishInto(QCoro::Task<> task, std::shared_ptr<detail::RaceState<bool>> state) {
    try {
        co_await std::move(task);
        state->value = true;
    } catch (...) {
        state->error = std::current_exception();
    }
    state->latch.fire();
}
}  // namespace

void setAsyncErrorHandler(AsyncErrorHandler h) {
    handler() = std::move(h);
}

void reportAsyncError(std::exception_ptr error) {
    if (handler()) handler()(error);
}

void runDetached(QCoro::Task<> task) {
    guarded(std::move(task));
}

QCoro::Task<> sleep(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<bool> runSliced(qsizetype count, std::chrono::milliseconds slice,
                            QPointer<QObject> owner, std::function<void(qsizetype)> step) {
    // The slice in nanoseconds, e.g. 8 ms gives 8000000, compared with the clock after each step;
    // no pause follows the last step.
    const qint64 budget = std::chrono::nanoseconds(slice).count();
    QElapsedTimer clock;
    clock.start();
    for (qsizetype i = 0; i < count; ++i) {
        step(i);
        if (i + 1 < count && clock.nsecsElapsed() >= budget) {
            co_await sleep(std::chrono::milliseconds(0));
            if (!owner) co_return false;
            clock.restart();
        }
    }
    co_return true;
}

namespace detail {

// One waiting coroutine. The time-out timer is also the context of the resumption, so a
// resumption queued for a waiter that is gone is dropped with it.
struct LatchWaiter {
    std::coroutine_handle<> handle;
    QTimer timer;
    bool finished = false;
    bool fired = false;

    void finish(bool wasFired) {
        // The first of fire, time-out and destruction wins; later calls return here, so the
        // coroutine resumes only once.
        if (finished) return;
        finished = true;
        fired = wasFired;
        timer.stop();
        // Resuming from the event loop keeps fire() from running waiters' code inline, and the
        // timer as context drops the call if the waiter is freed first.
        QTimer::singleShot(0, &timer, [waiting = handle] { waiting.resume(); });
    }
};

}  // namespace detail

namespace {

struct LatchWait {
    detail::LatchWaiter* waiter;
    std::chrono::milliseconds timeout;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting) {
        waiter->handle = waiting;
        waiter->timer.setSingleShot(true);
        QObject::connect(&waiter->timer, &QTimer::timeout, &waiter->timer,
                         [w = waiter] { w->finish(false); });
        if (timeout.count() >= 0) waiter->timer.start(timeout);
    }
    void await_resume() const noexcept {}
};

}  // namespace

Latch::~Latch() {
    // Nobody can fire a latch that is gone: its waiters are released at once.
    for (const auto& entry : m_waiters) {
        if (auto waiter = entry.lock()) waiter->finish(false);
    }
}

void Latch::fire() {
    if (m_done) return;
    m_done = true;
    // The list is emptied before resuming, and m_done makes later fire calls do nothing.
    const auto waiters = std::exchange(m_waiters, {});
    for (const auto& entry : waiters) {
        if (auto waiter = entry.lock()) waiter->finish(true);
    }
    emit fired();
}

QCoro::Task<bool> Latch::wait(std::chrono::milliseconds timeout) {
    if (m_done) co_return true;
    auto waiter = std::make_shared<detail::LatchWaiter>();
    m_waiters.push_back(waiter);
    co_await LatchWait{waiter.get(), timeout};
    // The shared_ptr keeps the waiter alive across the suspension while the latch holds only a
    // weak reference.
    co_return waiter->fired;
}

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<detail::RaceState<bool>>();
    finishInto(std::move(task), state);
    if (!co_await state->latch.wait(timeout)) co_return false;
    if (state->error) std::rethrow_exception(state->error);
    co_return true;
}

}  // namespace kestova::async
