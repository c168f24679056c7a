/*
 * Keeps the in-memory log read by the logs screen. record classifies a message and appends an
 * optional error, session adds marker lines, and add is where every entry is stored and trimmed.
 * Each change increments a counter that changed carries to observers; snapshot copies entries
 * oldest first.
 */
#include "core/log/app_log_buffer.h"

#include "core/platform/platform_info.h"

namespace kestova {

AppLogBuffer& AppLogBuffer::instance() {
    static AppLogBuffer* buffer = new AppLogBuffer();  // lives for the whole process
    return *buffer;
}

AppLogBuffer::AppLogBuffer(QObject* parent)
    : QObject(parent), m_clock([] { return QDateTime::currentDateTime(); }) {}

void AppLogBuffer::setClock(std::function<QDateTime()> clock) {
    // An empty function restores the real wall clock, so the buffer never holds a null clock.
    m_clock = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

void AppLogBuffer::record(AppLogLevel level, const QString& message,
                          const std::optional<QString>& error) {
    ClassifiedMessage classified = classifyLogMessage(message);
    // The error is appended after classification, so a bracketed tag in it never affects the
    // source.
    if (error) classified.message += QStringLiteral(" — ") + *error;
    add(AppLogEntry{m_clock(), level, classified.source, std::move(classified.message), false});
}

void AppLogBuffer::add(AppLogEntry entry) {
    entry.message = escapeLineBreaks(entry.message);
    m_entries.push_back(std::move(entry));
    while (m_entries.size() > static_cast<size_t>(maxEntries)) m_entries.pop_front();
    const QDateTime cutoff = m_clock().addSecs(-maxAgeSeconds);
    while (!m_entries.empty() && m_entries.front().time < cutoff) m_entries.pop_front();
    bump();
}

void AppLogBuffer::session(const QString& message) {
    // Markers skip classification and always carry the session source.
    add(AppLogEntry{m_clock(), AppLogLevel::info, AppLogSource::session, message, true});
}

QCoro::Task<> AppLogBuffer::recordAppStart() {
    session(QStringLiteral("app start"));
    try {
        // If platformInfo() or its getters throw, the launch line is left out but the marker above
        // stays.
        const PlatformInfo& platform = platformInfo();
        const QString line =
            QStringLiteral("Kestova VPS %1+%2 (%3) launched")
                .arg(platform.appVersion(), platform.buildNumber(), platform.packageName());
        add(AppLogEntry{m_clock(), AppLogLevel::info, AppLogSource::app, line, false});
    } catch (...) {
        // The version line is optional: without the platform's answer it is left out.
    }
    co_return;
}

QCoro::Task<> AppLogBuffer::clearNativeLogs() {
    if (!m_clearNativeJournal) co_return;
    try {
        co_await m_clearNativeJournal();
    } catch (...) {
        // The native journal is best effort.
    }
}

std::vector<AppLogEntry> AppLogBuffer::snapshot() const {
    return {m_entries.begin(), m_entries.end()};
}

void AppLogBuffer::clear() {
    // Clearing also bumps the counter, so observers refresh to the empty list.
    m_entries.clear();
    bump();
}

void AppLogBuffer::bump() {
    ++m_changeCounter;
    emit changed(m_changeCounter);
}

}  // namespace kestova
