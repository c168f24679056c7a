#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kestova {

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

// Starts a prepared process and waits until it has started; false when it could not be started
// (the reason is in process.errorString()). It may have ended again by the time this returns.
QCoro::Task<bool> startChild(QProcess& process);

// Waits until the process has ended, at most `limit`; true when it has.
QCoro::Task<bool> waitForExit(QProcess& process, std::chrono::milliseconds limit);

// Cuts a byte stream into UTF-8 lines ("\n" or "\r\n" endings) and hands each complete line on.
class LineSplitter {
public:
    explicit LineSplitter(std::function<void(const QString&)> onLine) : m_onLine(std::move(onLine)) {}
    void feed(const QByteArray& bytes);
    // Hands on a last line that had no line ending.
    void finish();

private:
    std::function<void(const QString&)> m_onLine;
    QByteArray m_pending;
};

}  // namespace kestova
