#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace kestova {

// Child processes and local sockets, awaited without blocking the UI thread.

// Output of a tool that ran to completion.
struct ToolResult {
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs a program (no shell) until it ends and collects its output. Fails with
// std::runtime_error carrying the reason when it cannot be started or does not end within
// `limit` (it is then killed).
QCoro::Task<ToolResult> runTool(const QString& program, const QStringList& arguments,
                                std::chrono::milliseconds limit);

// How a child ended, for the log: "exited with code <n>", or outside Windows "killed by signal
// <n> (SIG<NAME>)" for one ended by a signal (Qt reports the signal number as its exit code
// then); no value for a clean exit.
std::optional<QString> abnormalEnding(int exitCode, QProcess::ExitStatus status);

// Starts a prepared process and waits until it has started; false when it could not be started
// (the reason is in process.errorString()). It may have ended again by the time this returns.
QCoro::Task<bool> startChild(QProcess& process);

// Waits until the process has ended, at most `limit`; true when it has.
QCoro::Task<bool> waitForExit(QProcess& process, std::chrono::milliseconds limit);

// Waits until everything written to the process's standard input has been handed to it (or it
// ended), at most `limit`.
QCoro::Task<> waitForInputWritten(QProcess& process, std::chrono::nanoseconds limit);

// Opens a TCP connection to 127.0.0.1:port and closes it again: `co_await` gives true when it
// was accepted within `limit` (a refusal answers false at once). Copies share one attempt (the
// compiler may copy an awaiter).
class ConnectionAttempt {
public:
    ConnectionAttempt(int port, std::chrono::milliseconds limit);

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiting);
    bool await_resume() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Cuts a byte stream into UTF-8 lines ("\n" or "\r\n" endings) and hands each complete line on.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const QString&)> onLine)
        : m_onLine(std::move(onLine)) {}
    void feed(const QByteArray& bytes);
    // Hands on a last line that had no line ending.
    void finish();

private:
    std::function<void(const QString&)> m_onLine;
    QByteArray m_pending;
};

}  // namespace kestova
