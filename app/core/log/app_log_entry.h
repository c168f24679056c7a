#pragma once

#include <QDateTime>
#include <QString>

namespace kestova {

enum class AppLogLevel { error, warning, info, debug };
enum class AppLogSource { session, app, connection, tunnel, xray };

QString appLogLevelName(AppLogLevel level);
QString appLogSourceName(AppLogSource source);

// One immutable line of the application log.
struct AppLogEntry {
    QDateTime time;
    AppLogLevel level = AppLogLevel::info;
    AppLogSource source = AppLogSource::app;
    QString message;
    bool isSessionMarker = false;

    // "HH:mm:ss" of the entry's local time.
    QString timeLabel() const;
    // One line without a line break, as shown and exported by the logs screen.
    QString toPlainText() const;

    bool operator==(const AppLogEntry&) const = default;
};

// The text with every control character and line or paragraph separator written as an escape
// ("\n", "\r", "\t", else "\xHH" or "\uHHHH"): whatever a message quotes (a link parameter,
// a server's answer), it stays one line and cannot pose as another entry.
QString escapeLineBreaks(const QString& text);

// Splits a leading "[Tag] " off a message: the source it implies and the text to store.
struct ClassifiedMessage {
    AppLogSource source;
    QString message;
};
ClassifiedMessage classifyLogMessage(const QString& message);

}  // namespace kestova
