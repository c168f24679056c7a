#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWindow>

#include <chrono>
#include <functional>

namespace kestova::host {

struct ExitSequenceTimings {
    // The application's teardown: its own service stop wait is 15 s plus the core's kill.
    std::chrono::milliseconds teardown{20000};
};

// How the program goes away. On a close request (the window's close button, or a polite
// termination signal) the window hides at once, the application's teardown gets a bounded
// time, then the native exit cleanup runs and the program quits. When the session ends and
// the process may be ended as soon as the message is handled (Windows), only the cleanup runs,
// at once. Each step happens at most once, whichever way the end comes.
class ExitSequence : public QObject {
    Q_OBJECT
public:
    using Timings = ExitSequenceTimings;
    using Teardown = std::function<QCoro::Task<>()>;

    // `window`'s close requests are taken over; `cleanup` is the synchronous native cleanup;
    // `quit` ends the event loop (QCoreApplication::exit(0) in the program).
    ExitSequence(QWindow& window, Teardown teardown, std::function<void()> cleanup,
                 std::function<void()> quit, Timings timings = {});

    void requestClose();
    void endSession();

    bool isClosing() const { return m_closing; }

signals:
    void closingStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> close();
    void startClosing();
    void cleanupOnce();

    QPointer<QWindow> m_window;
    Teardown m_teardown;
    std::function<void()> m_cleanup;
    std::function<void()> m_quit;
    Timings m_timings;
    bool m_closing = false;
    bool m_cleanedUp = false;
};

}  // namespace kestova::host
