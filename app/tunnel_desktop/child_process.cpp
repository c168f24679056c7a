/*
 * Starts, waits for and feeds child processes, probes a local TCP port from a coroutine, and
 * splits a byte stream into lines. Each wait connects the process's signals to an async::Latch and
 * awaits it with a time limit. runTool chains startChild and waitForExit and kills the process
 * when the limit passes. ConnectionAttempt is an awaitable whose shared State owns the socket and
 * timer and resumes the waiting coroutine from the event loop.
 */
#include "tunnel_desktop/child_process.h"

#include <QPointer>
#include <QTcpSocket>

#include <memory>
#include <stdexcept>

#ifndef Q_OS_WIN
#include <string.h>
#endif

#include "core/async/async.h"

namespace kestova {

std::optional<QString> abnormalEnding(int exitCode, QProcess::ExitStatus status) {
#ifndef Q_OS_WIN
    // On a crash exit the exit code is the signal number. glibc 2.32 and later also give its
    // abbreviation, for example "killed by signal 9 (SIGKILL)". On Windows the status is ignored
    // and only a non-zero code counts.
    if (status == QProcess::CrashExit) {
        QString text = QStringLiteral("killed by signal %1").arg(exitCode);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
        if (const char* name = sigabbrev_np(exitCode)) {
            text += QStringLiteral(" (SIG%1)").arg(QString::fromLatin1(name));
        }
#endif
        return text;
    }
#else
    Q_UNUSED(status);
#endif
    if (exitCode == 0) return std::nullopt;
    return QStringLiteral("exited with code %1").arg(exitCode);
}

QCoro::Task<bool> startChild(QProcess& process) {
    // The latch is the context of both connections, so destroying it when the coroutine ends
    // disconnects the lambdas before the started flag they capture goes away.
    auto latch = std::make_unique<async::Latch>();
    bool started = false;
    QObject::connect(&process, &QProcess::started, latch.get(), [&started, l = latch.get()] {
        started = true;
        l->fire();
    });
    QObject::connect(&process, &QProcess::errorOccurred, latch.get(),
                     [l = latch.get()](QProcess::ProcessError error) {
                         // Only FailedToStart ends the wait; other errors leave it to the started
                         // signal or the limit.
                         if (error == QProcess::FailedToStart) l->fire();
                     });
    process.start();
    // Starting reports one way or the other; the limit only guards against a lost signal.
    co_await latch->wait(std::chrono::seconds(30));
    // If the limit ran out without a signal, started is still false.
    co_return started;
}

QCoro::Task<bool> waitForExit(QProcess& process, std::chrono::milliseconds limit) {
    // A process that is not running counts as ended at once, with nothing to wait for.
    if (process.state() == QProcess::NotRunning) co_return true;
    QPointer<QProcess> guard(&process);
    async::Latch latch;
    QObject::connect(&process, &QProcess::finished, &latch, [&latch] { latch.fire(); });
    QObject::connect(&process, &QObject::destroyed, &latch, [&latch] { latch.fire(); });
    co_await latch.wait(limit);
    // A process destroyed during the wait counts as ended, which is why the QPointer is checked
    // before state().
    co_return !guard || guard->state() == QProcess::NotRunning;
}

QCoro::Task<ToolResult> runTool(const QString& program, const QStringList& arguments,
                                std::chrono::milliseconds limit) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    // Standard input comes from the null device, so a tool that reads input sees end of file
    // instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    if (!co_await startChild(*process)) {
        throw std::runtime_error(process->errorString().toStdString());
    }
    if (!co_await waitForExit(*process, limit)) {
        // After the kill the function waits up to 5 s for the process to end, then throws in
        // either case.
        process->kill();
        co_await waitForExit(*process, std::chrono::seconds(5));
        throw std::runtime_error(
            QStringLiteral("did not end within %1 ms").arg(limit.count()).toStdString());
    }
    ToolResult result;
    result.exitCode = process->exitCode();
    // Both streams are read only after the exit.
    result.standardOutput = process->readAllStandardOutput();
    result.standardError = process->readAllStandardError();
    co_return result;
}

QCoro::Task<> waitForInputWritten(QProcess& process, std::chrono::nanoseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    QPointer<QProcess> guard(&process);
    // The loop waits for the next bytesWritten, finish or destruction until nothing is pending,
    // the process stops running or the deadline passes. The deadline ends it without an error.
    while (guard && guard->bytesToWrite() > 0 && guard->state() == QProcess::Running) {
        // Rounding up means a remainder below 1 ms still waits 1 ms instead of ending the loop
        // early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) co_return;
        async::Latch latch;
        QObject::connect(guard, &QProcess::bytesWritten, &latch, [&latch] { latch.fire(); });
        QObject::connect(guard, &QProcess::finished, &latch, [&latch] { latch.fire(); });
        QObject::connect(guard, &QObject::destroyed, &latch, [&latch] { latch.fire(); });
        co_await latch.wait(left);
    }
}

struct ConnectionAttempt::State {
    int port = 0;
    std::chrono::milliseconds limit{0};
    QTcpSocket socket;
    QTimer timer;
    std::coroutine_handle<> waiting;
    bool started = false;
    bool finished = false;
    bool connected = false;

    ~State() {
        // Disconnecting first keeps abort() from emitting into finish while the state is being
        // destroyed.
        QObject::disconnect(&socket, nullptr, nullptr, nullptr);
        socket.abort();
    }

    void finish(bool accepted) {
        // The first of connected, error or timeout decides the result; later calls do nothing.
        if (finished) return;
        finished = true;
        connected = accepted;
        timer.stop();
        // Resumed from the event loop, never from inside the socket's own signal (or from
        // await_suspend, when the refusal comes at once). The timer is the context, so a resume
        // still queued when the attempt is gone is dropped with it.
        QTimer::singleShot(0, &timer, [handle = waiting] { handle.resume(); });
    }
};

ConnectionAttempt::ConnectionAttempt(int port, std::chrono::milliseconds limit)
    : m_state(std::make_shared<State>()) {
    m_state->port = port;
    m_state->limit = limit;
}

void ConnectionAttempt::await_suspend(std::coroutine_handle<> waiting) {
    State* state = m_state.get();
    state->waiting = waiting;
    if (state->started) return;  // awaited once only
    state->started = true;
    state->timer.setSingleShot(true);
    QObject::connect(&state->timer, &QTimer::timeout, &state->timer,
                     [state] { state->finish(false); });
    QObject::connect(&state->socket, &QTcpSocket::connected, &state->timer,
                     [state] { state->finish(true); });
    QObject::connect(&state->socket, &QTcpSocket::errorOccurred, &state->timer,
                     [state] { state->finish(false); });
    // The timer runs before connectToHost, because a refusal may be reported at once and finish
    // must be able to stop it.
    state->timer.start(state->limit);
    state->socket.connectToHost(QHostAddress(QHostAddress::LocalHost), quint16(state->port));
}

bool ConnectionAttempt::await_resume() const {
    // Disconnecting and aborting here means no later socket signal can reach finish after the
    // coroutine has resumed.
    QObject::disconnect(&m_state->socket, nullptr, nullptr, nullptr);
    m_state->socket.abort();
    return m_state->connected;
}

// Example: feeding "ab\r\ncd" emits "ab" and keeps "cd" until a later "\n" arrives. "\n" alone
// emits an empty line. Only one "\r" directly before "\n" is dropped.
void LineSplitter::feed(const QByteArray& bytes) {
    m_pending += bytes;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = m_pending.indexOf('\n', start);
        if (end < 0) break;
        qsizetype length = end - start;
        if (length > 0 && m_pending.at(end - 1) == '\r') --length;
        m_onLine(QString::fromUtf8(m_pending.constData() + start, length));
        start = end + 1;
    }
    // The consumed prefix is removed once per feed rather than once per line.
    m_pending.remove(0, start);
}

void LineSplitter::finish() {
    // The swap empties m_pending, so a second finish emits nothing; text after the last newline is
    // emitted without its trailing "\r".
    if (m_pending.isEmpty()) return;
    QByteArray rest;
    rest.swap(m_pending);
    if (rest.endsWith('\r')) rest.chop(1);
    m_onLine(QString::fromUtf8(rest));
}

}  // namespace kestova
