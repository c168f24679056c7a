/*
 * Formats log entries as text and prepares raw messages for the buffer. classifyLogMessage picks a
 * source from a leading bracketed tag and strips the tag, escapeLineBreaks keeps each message on
 * one line, and toPlainText lays an entry out in padded columns for copying or sharing.
 */
#include "core/log/app_log_entry.h"

#include <algorithm>

namespace kestova {

QString appLogLevelName(AppLogLevel level) {
    switch (level) {
        case AppLogLevel::error:
            return QStringLiteral("error");
        case AppLogLevel::warning:
            return QStringLiteral("warning");
        case AppLogLevel::info:
            return QStringLiteral("info");
        case AppLogLevel::debug:
            return QStringLiteral("debug");
    }
    return {};
}

QString appLogSourceName(AppLogSource source) {
    switch (source) {
        case AppLogSource::session:
            return QStringLiteral("session");
        case AppLogSource::app:
            return QStringLiteral("app");
        case AppLogSource::connection:
            return QStringLiteral("connection");
        case AppLogSource::tunnel:
            return QStringLiteral("tunnel");
        case AppLogSource::xray:
            return QStringLiteral("xray");
    }
    return {};
}

QString AppLogEntry::timeLabel() const {
    // Time of day only; the date is dropped.
    return time.time().toString(QStringLiteral("HH:mm:ss"));
}

QString AppLogEntry::toPlainText() const {
    if (isSessionMarker) {
        return timeLabel() + QStringLiteral("  —— ") + message + QStringLiteral(" ——");
    }
    // Columns are padded, never cut. INFO becomes "INFO" plus three spaces, and WARNING is exactly
    // seven characters, so with the separating space the source column starts at the same offset
    // for every level; "connection" fills the ten-character source column exactly.
    return timeLabel() + QStringLiteral("  ") +
           appLogLevelName(level).toUpper().leftJustified(7, u' ') + u' ' +
           appLogSourceName(source).leftJustified(10, u' ') + u' ' + message;
}

namespace {
// Control characters, which include newline, carriage return and tab, plus the Unicode line and
// paragraph separators.
bool needsEscape(QChar c) {
    const QChar::Category category = c.category();
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}
}  // namespace

QString escapeLineBreaks(const QString& text) {
    // Returns the input as it is when nothing needs escaping, skipping the rebuild.
    if (std::none_of(text.begin(), text.end(), needsEscape)) return text;
    QString out;
    out.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!needsEscape(c)) {
            out += c;
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c.unicode() < 0x100) {
            out += QStringLiteral("\\x") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        } else {
            out += QStringLiteral("\\u") +
                   QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0');
        }
    }
    return out;
}

ClassifiedMessage classifyLogMessage(const QString& message) {
    if (message.startsWith(u'[')) {
        const qsizetype close = message.indexOf(u']');
        // Because index 0 holds '[', any ']' found lies after it, so this only tests that a
        // closing bracket exists. "[Tunnel] up" gives connection and "up". "[DI] Initializing
        // dependencies" gives app. A bare "[Tunnel]" keeps the whole message because nothing
        // follows the tag.
        if (close > 0) {
            const QString tag = message.mid(1, close - 1);
            qsizetype start = close + 1;
            while (start < message.size() && message.at(start).isSpace()) ++start;
            const QString rest = message.mid(start);
            // Prefix tests are case-sensitive, so a tag such as "Connecting" also counts as
            // connection.
            const bool connection = tag.startsWith(QStringLiteral("Tunnel")) ||
                                    tag.startsWith(QStringLiteral("Connect"));
            return {connection ? AppLogSource::connection : AppLogSource::app,
                    rest.isEmpty() ? message : rest};
        }
    }
    return {AppLogSource::app, message};
}

}  // namespace kestova
