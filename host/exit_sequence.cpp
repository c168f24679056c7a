/*
 * Drives the program's exit. A close event on the window starts a detached close coroutine, which
 * hides the window, waits a bounded time for the teardown, then runs cleanup and quit. endSession
 * skips the wait and runs the same steps at once. m_closing and m_cleanedUp are shared by both
 * paths, so closing starts once and cleanup runs once.
 */
#include "exit_sequence.h"

#include <QEvent>

#include "core/async/async.h"
#include "core/log/log_service.h"
#include "host_events.h"

namespace kestova::host {

ExitSequence::ExitSequence(QWindow& window, Teardown teardown, std::function<void()> cleanup,
                           std::function<void()> quit, Timings timings)
    : m_window(&window),
      m_teardown(std::move(teardown)),
      m_cleanup(std::move(cleanup)),
      m_quit(std::move(quit)),
      m_timings(timings) {
    window.installEventFilter(this);
}

bool ExitSequence::eventFilter(QObject* watched, QEvent* event) {
    // Only Close events for this window are taken; all other events go to the base filter.
    if (watched == m_window && event->type() == QEvent::Close) {
        // The window stays until the sequence is done with it; it only hides.
        event->ignore();
        requestClose();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void ExitSequence::requestClose() {
    // Further close requests while closing are dropped.
    if (m_closing) return;
    async::runDetached(close());
}

void ExitSequence::endSession() {
    // Does not wait for a teardown already under way.
    if (!m_closing) startClosing();
    cleanupOnce();
    m_quit();
}

void ExitSequence::startClosing() {
    m_closing = true;
    recordHostEvent(QStringLiteral("closing"));
    if (m_window) m_window->hide();
    emit closingStarted();
}

void ExitSequence::cleanupOnce() {
    if (m_cleanedUp) return;
    m_cleanedUp = true;
    m_cleanup();
    recordHostEvent(QStringLiteral("cleanup done"));
}

QCoro::Task<> ExitSequence::close() {
    startClosing();
    bool inTime = true;
    try {
        // withTimeout gives false when the time runs out. A thrown teardown leaves inTime true, so
        // it is logged as an error but recorded as done.
        inTime = co_await async::withTimeout(m_teardown(), m_timings.teardown);
    } catch (...) {
        logger().error(QStringLiteral("[Host] App teardown failed"),
                       errorText(std::current_exception()));
    }
    if (!inTime) {
        logger().warning(QStringLiteral("[Host] App teardown did not finish in time; cleaning up"));
    }
    recordHostEvent(inTime ? QStringLiteral("teardown done")
                           : QStringLiteral("teardown timed out"));
    // The session may have ended meanwhile and done the rest already.
    if (m_cleanedUp) co_return;
    cleanupOnce();
    m_quit();
}

}  // namespace kestova::host
