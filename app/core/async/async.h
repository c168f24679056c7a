#pragma once

#include <QCoroFuture>
#include <QCoroSignal>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QPromise>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kestova::async {

// Handler for errors that escape a detached task; the start sequence points it at the log.
using AsyncErrorHandler = std::function<void(std::exception_ptr)>;
void setAsyncErrorHandler(AsyncErrorHandler handler);
void reportAsyncError(std::exception_ptr error);

// Runs a task without waiting for it; an error that escapes it goes to the async error handler.
void runDetached(QCoro::Task<> task);

QCoro::Task<> sleep(std::chrono::milliseconds duration);

// Runs step(0) to step(count - 1) on the calling thread, letting other events run whenever a
// slice of `slice` is used up; false when `owner` went during a pause (the remaining steps are
// not run). For long work that must stay on the UI thread.
QCoro::Task<bool> runSliced(qsizetype count, std::chrono::milliseconds slice,
                            QPointer<QObject> owner, std::function<void(qsizetype)> step);

namespace detail {
struct LatchWaiter;
}

// Fires once; lets a coroutine wait for another one with a deadline. Every waiter resumes
// exactly once, from the event loop (never from inside fire()), when the latch fires, when its
// time runs out, or when the latch goes away; a resumption still queued for a waiter that is
// gone is dropped. (Waiting on the signal with a time-out instead can resume a waiter a second
// time: a firing queued just before the time-out is delivered after it.)
class Latch : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Latch() override;
    bool isDone() const { return m_done; }
    void fire();
    // Waits until fired or until the timeout passes (a negative one: until fired); true when
    // fired.
    QCoro::Task<bool> wait(std::chrono::milliseconds timeout = std::chrono::milliseconds(-1));

signals:
    void fired();

private:
    bool m_done = false;
    std::vector<std::weak_ptr<detail::LatchWaiter>> m_waiters;
};

namespace detail {
template <typename T>
struct RaceState {
    std::optional<T> value;
    std::exception_ptr error;
    Latch latch;
};
template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state) {
    try {
        state->value.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->latch.fire();
}
}  // namespace detail

// Waits for a task at most `timeout`. Empty when the time ran out; the task itself goes on and
// its late result is dropped. An error of the task that finished in time is rethrown.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runInto<T>(std::move(task), state);
    if (!co_await state->latch.wait(timeout)) co_return std::nullopt;
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(state->value);
}

// The same for a task without a result: true when it finished in time.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout);

// A result that many callers can await, produced once by a task (single flight).
template <typename T>
QFuture<T> share(QCoro::Task<T> task) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    [](QCoro::Task<T> work, std::shared_ptr<QPromise<T>> result) -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(work);
            } else {
                result->addResult(co_await std::move(work));
            }
        } catch (...) {
            result->setException(std::current_exception());
        }
        result->finish();
    }(std::move(task), promise);
    return future;
}

}  // namespace kestova::async

namespace kestova::async {

// Runs asynchronous operations one after another in the order they were started, so that
// read-modify-write steps that overlap in time cannot lose each other's changes.
class SerialQueue {
public:
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>()> operation) {
        auto done = std::make_shared<QPromise<void>>();
        done->start();
        QFuture<void> previous = std::exchange(m_tail, done->future());
        struct Finish {
            std::shared_ptr<QPromise<void>> promise;
            ~Finish() { promise->finish(); }
        } finish{done};
        if (!previous.isFinished()) co_await previous;
        co_return co_await operation();
    }

private:
    QFuture<void> m_tail = QtFuture::makeReadyFuture();
};

}  // namespace kestova::async
