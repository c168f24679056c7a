#pragma once

#include <QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include "support/qt_printers.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace kestova::test {

// Runs the event loop until the task finishes (or the safety limit passes) and returns its
// result; rethrows its error. The task's outcome lives on the heap: a task that outlives the
// limit goes on running and must not write into this frame once it has returned.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
        QPointer<QEventLoop> loop;
    };
    QEventLoop loop;
    auto outcome = std::make_shared<Outcome>();
    outcome->loop = &loop;
    [](QCoro::Task<T> awaited, std::shared_ptr<Outcome> into) -> QCoro::Task<> {
        try {
            into->value.emplace(co_await std::move(awaited));
        } catch (...) {
            into->error = std::current_exception();
        }
        into->done = true;
        if (into->loop) into->loop->quit();
    }(std::move(task), outcome);
    if (!outcome->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!outcome->done) throw std::runtime_error("task did not finish in time");
    if (outcome->error) std::rethrow_exception(outcome->error);
    return std::move(*outcome->value);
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
