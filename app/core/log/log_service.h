#pragma once

#include <QLoggingCategory>
#include <QString>

#include <exception>
#include <optional>

namespace kestova {

Q_DECLARE_LOGGING_CATEGORY(lcApp)

// The one logging facade: every message goes to the console (Qt logging) and to AppLogBuffer.
class LogService {
public:
    void info(const QString& message);
    void warning(const QString& message, const std::optional<QString>& error = std::nullopt,
                 const QString& stackTrace = {});
    void error(const QString& message, const std::optional<QString>& error,
               const QString& stackTrace = {});
    // Like error(), but never reaches crash reporting.
    void errorLocal(const QString& message, const std::optional<QString>& error,
                    const QString& stackTrace = {});
    void session(const QString& message);
};

LogService& logger();

// Text form of an error for the log: what() of a std::exception, else a fixed text.
QString errorText(std::exception_ptr error);
QString errorText(const std::exception& error);

}  // namespace kestova
