/*
 * Writes each message to two places. The console copy goes through the lcApp category with control
 * characters escaped, so one call stays one console line. The unescaped message goes to
 * AppLogBuffer, which gets the error text as a separate argument and never the stack trace.
 * error() also forwards to crash reporting, while errorLocal() is the same path without that step.
 * errorText turns a caught exception into text for the log.
 */
#include "core/log/log_service.h"

#include "core/log/app_log_buffer.h"
#include "core/log/crash_reporting_service.h"

namespace kestova {

Q_LOGGING_CATEGORY(lcApp, "kestova")

namespace {

// One line per entry on the console too: a message that quotes outside text cannot add lines.
QString consoleText(const QString& message, const std::optional<QString>& error,
                    const QString& stackTrace) {
    // Example: message "a", error "b\nc" and an empty stack give `a  error: b\nc`, with the break
    // written as a backslash and n.
    QString text = escapeLineBreaks(message);
    if (error) text += QStringLiteral("  error: ") + escapeLineBreaks(*error);
    if (!stackTrace.isEmpty()) text += QStringLiteral("  stack: ") + escapeLineBreaks(stackTrace);
    return text;
}

}  // namespace

LogService& logger() {
    static LogService service;
    return service;
}

void LogService::info(const QString& message) {
    qCInfo(lcApp).noquote() << escapeLineBreaks(message);
    AppLogBuffer::instance().record(AppLogLevel::info, message);
}

void LogService::warning(const QString& message, const std::optional<QString>& error,
                         const QString& stackTrace) {
    qCWarning(lcApp).noquote() << consoleText(message, error, stackTrace);
    // The stack trace reaches only the console; the buffer keeps the message and error.
    AppLogBuffer::instance().record(AppLogLevel::warning, message, error);
}

void LogService::error(const QString& message, const std::optional<QString>& error,
                       const QString& stackTrace) {
    // The local console and buffer entry is written before crash reporting is called.
    errorLocal(message, error, stackTrace);
    CrashReportingService::instance().recordError(message, error, stackTrace);
}

void LogService::errorLocal(const QString& message, const std::optional<QString>& error,
                            const QString& stackTrace) {
    qCCritical(lcApp).noquote() << consoleText(message, error, stackTrace);
    AppLogBuffer::instance().record(AppLogLevel::error, message, error);
}

void LogService::session(const QString& message) {
    qCInfo(lcApp).noquote() << "——" << escapeLineBreaks(message) << "——";
    AppLogBuffer::instance().session(message);
}

QString errorText(const std::exception& error) {
    return QString::fromUtf8(error.what());
}

// An exception_ptr can only be inspected by rethrowing it. Both a null pointer and a thrown value
// that is not a std::exception give the fixed "unknown error".
QString errorText(std::exception_ptr error) {
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return errorText(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace kestova
