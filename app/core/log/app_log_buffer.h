#pragma once

#include <QCoroTask>
#include <QObject>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "core/log/app_log_entry.h"

namespace kestova {

// The in-memory ring of recent log entries that the logs screen reads.
class AppLogBuffer : public QObject {
    Q_OBJECT
    Q_PROPERTY(qint64 changeCounter READ changeCounter NOTIFY changed)

public:
    static constexpr int maxEntries = 2000;
    static constexpr qint64 maxAgeSeconds = 2 * 60 * 60;

    static AppLogBuffer& instance();

    void record(AppLogLevel level, const QString& message,
                const std::optional<QString>& error = std::nullopt);
    void add(AppLogEntry entry);
    void session(const QString& message);
    // Adds the "app start" marker and the launch line; never fails outward.
    QCoro::Task<> recordAppStart();
    // Clears the native side's journal through the installed clearer; ignores any failure and
    // does nothing while none is installed.
    QCoro::Task<> clearNativeLogs();
    using NativeJournalClearer = std::function<QCoro::Task<>()>;
    void setNativeJournalClearer(NativeJournalClearer clearer) {
        m_clearNativeJournal = std::move(clearer);
    }

    int length() const { return static_cast<int>(m_entries.size()); }
    std::vector<AppLogEntry> snapshot() const;
    void clear();
    qint64 changeCounter() const { return m_changeCounter; }

    // The wall clock used for new entries and for eviction; tests replace it.
    void setClock(std::function<QDateTime()> clock);

signals:
    void changed(qint64 changeCounter);

private:
    explicit AppLogBuffer(QObject* parent = nullptr);
    void bump();

    std::deque<AppLogEntry> m_entries;
    qint64 m_changeCounter = 0;
    std::function<QDateTime()> m_clock;
    NativeJournalClearer m_clearNativeJournal;
};

}  // namespace kestova
