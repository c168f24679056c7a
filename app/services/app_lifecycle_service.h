#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "core/async/async.h"

namespace kestova {

// The application's lifecycle as this client reads it.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };
// "AppLifecycleState.<name>".
QString toString(AppLifecycleState state);

struct AppLifecycleTimings {
    // How long a close waits for the teardown before the process may end anyway.
    std::chrono::milliseconds teardownBound{20000};
};

// When the application goes away, no probe core may keep running and an active VPN session is
// torn down, once per process. The host's own exit cleanup complements this from the native
// side.
class AppLifecycleService : public QObject {
    Q_OBJECT
public:
    using Timings = AppLifecycleTimings;

    explicit AppLifecycleService(Timings timings = {}, QObject* parent = nullptr);

    // Starts observing the application state and its quit; once only.
    void initialize();
    void didChangeAppLifecycleState(AppLifecycleState state);

    // The host's entry point for a close request: the window may hide at once, the process ends
    // once this completes. Counts as "detached" (starts the teardown, or joins the running or
    // finished one) and completes when the teardown has finished or the bound has passed.
    QCoro::Task<> shutdown();

    bool isInitialized() const { return m_initialized; }
    bool isShutdownStarted() const { return m_shutdownStarted; }
    // Fired once the teardown has run to its end (whatever it found to do).
    async::Latch& teardownFinished() { return *m_teardownFinished; }

private:
    QCoro::Task<> _handleAppClosing();
    QCoro::Task<> _runShutdown();

    Timings m_timings;
    bool m_initialized = false;
    bool m_shutdownStarted = false;
    std::shared_ptr<async::Latch> m_teardownFinished;
};

}  // namespace kestova
