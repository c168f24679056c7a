#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QCoroTask>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "core/log/app_log_entry.h"

namespace kestova {

// Which levels and sources the logs screen shows. Session markers are shown whatever the
// filters say: they keep the log readable as sessions.
struct LogFilters {
    std::array<bool, 4> levels{true, true, true, false};        // by AppLogLevel; debug starts off
    std::array<bool, 5> sources{true, true, true, true, true};  // by AppLogSource

    bool shows(const AppLogEntry& entry) const {
        return entry.isSessionMarker || (levels[static_cast<size_t>(entry.level)] &&
                                         sources[static_cast<size_t>(entry.source)]);
    }
};

std::vector<AppLogEntry> filterLogEntries(const std::vector<AppLogEntry>& entries,
                                          const LogFilters& filters);

// The colour that marks a level on its chip and on its entries.
QColor appLogLevelColor(AppLogLevel level);

// The logs screen's list: the application log (or the frozen copy while paused) through the
// screen's filters, plus the follow flag and the actions of the screen's menu. Lives as long as
// the screen and listens to the log only meanwhile.
class LogsViewModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList levelChips READ levelChips NOTIFY filtersChanged)
    Q_PROPERTY(QVariantList sourceChips READ sourceChips NOTIFY filtersChanged)
    Q_PROPERTY(int filterGeneration READ filterGeneration NOTIFY filtersChanged)
    Q_PROPERTY(bool paused READ paused NOTIFY pausedChanged)
    Q_PROPERTY(bool follow READ follow WRITE setFollow NOTIFY followChanged)
    Q_PROPERTY(bool jumpPending READ jumpPending NOTIFY jumpPendingChanged)
    Q_PROPERTY(int count READ count NOTIFY viewChanged)
    // Entries in the list the filters run over (the buffer, or the frozen copy while paused).
    Q_PROPERTY(int sourceCount READ sourceCount NOTIFY viewChanged)

public:
    enum Role {
        TimeLabelRole = Qt::UserRole + 1,
        SourceNameRole,
        MessageRole,
        LevelColorRole,
        SessionMarkerRole,
    };

    struct Timings {
        // Entries that arrive within this time are shown in one rebuild (at most one per frame).
        std::chrono::milliseconds rebuildDelay{16};
    };
    static constexpr double followSlack = 24;

    explicit LogsViewModel(QObject* parent = nullptr);
    LogsViewModel(Timings timings, QObject* parent);
    ~LogsViewModel() override;
    // For models QML creates: the timings they start with.
    static void setDefaultTimings(Timings timings);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QVariantList levelChips() const;
    QVariantList sourceChips() const;
    int filterGeneration() const { return m_filterGeneration; }
    bool paused() const { return m_paused.has_value(); }
    bool follow() const { return m_follow; }
    void setFollow(bool follow);
    bool jumpPending() const { return m_jumpPending; }
    int count() const { return static_cast<int>(m_view.size()); }
    int sourceCount() const { return m_sourceCount; }
    const std::vector<AppLogEntry>& visibleEntries() const { return m_view; }

    Q_INVOKABLE void toggleLevel(int level);
    Q_INVOKABLE void toggleSource(int source);
    Q_INVOKABLE void pause();
    Q_INVOKABLE void resume();

    // Schedules one jump to the newest entry unless follow is off or one is already scheduled.
    Q_INVOKABLE void requestJumpToBottom();
    // Called by the screen on the frame after a request: whether to jump now.
    Q_INVOKABLE bool takeJump();
    // The user moved the list: following stops until a movement ends near the end.
    Q_INVOKABLE void userScrollStarted();
    Q_INVOKABLE void scrollEnded(double position, double end);
    static bool isNearEnd(double position, double end) { return position >= end - followSlack; }

    // Rows from `fromRow` to `toRow` as text, cut at character positions of the first and the
    // last row's message (what the screen's selection spans).
    Q_INVOKABLE QString selectedText(int fromRow, int fromPos, int toRow, int toPos) const;
    Q_INVOKABLE void copyText(const QString& text) const;

    // The menu. Each runs on its own; failures go to the async error handler.
    Q_INVOKABLE void copyToClipboard();
    Q_INVOKABLE void share();
    Q_INVOKABLE void clear();

    // The export of the visible list: a header about the program and the machine, then one
    // line per entry.
    QCoro::Task<QString> exportText() const;
    QCoro::Task<> copyTask();
    QCoro::Task<> shareTask();
    QCoro::Task<> clearTask();

    static constexpr const char* exportFileName = "kestova-logs.txt";

signals:
    void filtersChanged();
    void pausedChanged();
    void followChanged();
    void jumpPendingChanged();
    void viewChanged();

private:
    // Brings the list up to date with its source and the filters; nothing happens when neither
    // moved since the last time.
    void rebuild();
    void onBufferChanged();
    static QCoro::Task<QString> exportHeader();

    Timings m_timings;
    LogFilters m_filters;
    int m_filterGeneration = 0;
    std::optional<std::vector<AppLogEntry>> m_paused;
    bool m_follow = true;
    bool m_jumpPending = false;
    QTimer m_rebuildTimer;

    std::vector<AppLogEntry> m_view;
    int m_sourceCount = 0;
    // What m_view was made for: the buffer's change counter, or -1 for the frozen copy.
    std::optional<qint64> m_viewSource;
    std::optional<int> m_viewGeneration;
};

}  // namespace kestova
