#include "core/async/async.h"

namespace kestova::async {

namespace {
AsyncErrorHandler& handler() {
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

void setAsyncErrorHandler(AsyncErrorHandler h) { handler() = std::move(h); }

void reportAsyncError(std::exception_ptr error) {
    if (handler()) handler()(error);
}

void runDetached(QCoro::Task<> task) { guarded(std::move(task)); }

QCoro::Task<> sleep(std::chrono::milliseconds duration) {
    co_await QCoro::sleepFor(duration);
}

QCoro::Task<bool> Latch::wait(std::chrono::milliseconds timeout) {
    if (m_done) co_return true;
    co_await qCoro(this, &Latch::fired, timeout);
    co_return m_done;
}

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<detail::RaceState<bool>>();
    finishInto(std::move(task), state);
    if (!co_await state->latch.wait(timeout)) co_return false;
    if (state->error) std::rethrow_exception(state->error);
    co_return true;
}

}  // namespace kestova::async
