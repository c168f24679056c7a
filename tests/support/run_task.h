#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include "support/qt_printers.h"

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>

namespace kestova::test {

// Runs the event loop until the task finishes (or the safety limit passes) and returns its
// result; rethrows its error.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QEventLoop loop;
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    [](QCoro::Task<T> awaited, std::optional<T>& result, std::exception_ptr& failure,
       bool& finished, QEventLoop& waiting) -> QCoro::Task<> {
        try {
            result.emplace(co_await std::move(awaited));
        } catch (...) {
            failure = std::current_exception();
        }
        finished = true;
        waiting.quit();
    }(std::move(task), value, error, done, loop);
    if (!done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!done) throw std::runtime_error("task did not finish in time");
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void runTask(QCoro::Task<> task,
                    std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    runTask(
        [](QCoro::Task<> work) -> QCoro::Task<bool> {
            co_await std::move(work);
            co_return true;
        }(std::move(task)),
        limit);
}

// Spins the event loop until the predicate holds or the limit passes; returns the predicate.
template <typename Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (predicate()) loop.quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    if (predicate()) return true;
    poll.start();
    loop.exec();
    return predicate();
}

}  // namespace kestova::test
