/*
 * Presents the application log buffer as a filtered list for a QML screen that updates in place
 * where it can. Buffer change signals start a single-shot timer whose timeout calls rebuild.
 * Rebuild snapshots the buffer, or the frozen copy kept while paused, runs it through LogFilters
 * and then either trims and appends rows in place or resets the model. Filter toggles bump a
 * generation counter that forces a full reset, and rebuild does nothing when neither the source
 * counter nor the generation has moved. The follow and jump-pending flags tell the screen when to
 * scroll to the newest row, and the menu actions build a text export in coroutines.
 */
#include "presentation/pages/logs_view_model.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QSaveFile>

#include <stdexcept>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/texts.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/file_revealer.h"
#include "core/platform/platform_info.h"
#include "tunnel_desktop/core_version.h"

namespace kestova {
namespace {

// This array sets the chip order and the valid index range of toggleLevel; its count matches the
// four entries of LogFilters::levels.
constexpr std::array<AppLogLevel, 4> allLevels{AppLogLevel::error, AppLogLevel::warning,
                                               AppLogLevel::info, AppLogLevel::debug};
// This array sets the chip order and the range of toggleSource; its count matches the five entries
// of LogFilters::sources.
constexpr std::array<AppLogSource, 5> allSources{AppLogSource::session, AppLogSource::app,
                                                 AppLogSource::connection, AppLogSource::tunnel,
                                                 AppLogSource::xray};
// The copy the screen shows while paused; a mark no change counter takes.
constexpr qint64 pausedMark = -1;

// This is a function-local static, so the defaults exist before the first model. Every model built
// by the one-argument constructor copies whatever value it holds at that moment.
LogsViewModel::Timings& defaultTimings() {
    static LogsViewModel::Timings timings;
    return timings;
}

// When no RootNavigation is registered this does nothing, and the action still completes.
void showSnack(const QString& message) {
    if (auto navigation = ServiceRegistry::instance().tryGet<RootNavigation>()) {
        navigation->showSnack(message);
    }
}

}  // namespace

// Input order is kept, and session markers always pass because LogFilters::shows lets them
// through.
std::vector<AppLogEntry> filterLogEntries(const std::vector<AppLogEntry>& entries,
                                          const LogFilters& filters) {
    std::vector<AppLogEntry> visible;
    visible.reserve(entries.size());
    for (const AppLogEntry& entry : entries) {
        if (filters.shows(entry)) visible.push_back(entry);
    }
    return visible;
}

// Each level maps to one fixed colour, used by its chip and by its rows. The empty colour after
// the switch is returned only for a value outside the four listed levels.
QColor appLogLevelColor(AppLogLevel level) {
    switch (level) {
        case AppLogLevel::error:
            return QColor::fromRgba(0xFFF0616D);
        case AppLogLevel::warning:
            return QColor::fromRgba(0xFFE3A63A);
        case AppLogLevel::info:
            return QColor::fromRgba(0xFFB8BBCC);
        case AppLogLevel::debug:
            return QColor::fromRgba(0xFF7C7F90);
    }
    return {};
}

// The model takes a copy of the shared default timings, which is what models created from QML get.
LogsViewModel::LogsViewModel(QObject* parent) : LogsViewModel(defaultTimings(), parent) {}

// The rebuild at the end fills the list at once, so a new screen shows the current log without
// waiting for a buffer change.
LogsViewModel::LogsViewModel(Timings timings, QObject* parent)
    : QAbstractListModel(parent), m_timings(timings) {
    // The timer is single-shot and is started only when idle (see onBufferChanged), so a burst of
    // buffer changes within one interval causes one rebuild, not one per entry.
    m_rebuildTimer.setSingleShot(true);
    m_rebuildTimer.setInterval(m_timings.rebuildDelay);
    // After a timed rebuild the list asks to jump to the newest row; requestJumpToBottom ignores
    // the request while follow is off.
    connect(&m_rebuildTimer, &QTimer::timeout, this, [this] {
        rebuild();
        requestJumpToBottom();
    });
    connect(&AppLogBuffer::instance(), &AppLogBuffer::changed, this,
            &LogsViewModel::onBufferChanged);
    rebuild();
}

LogsViewModel::~LogsViewModel() = default;

// This affects only models constructed afterwards; existing ones keep the Timings they copied.
void LogsViewModel::setDefaultTimings(Timings timings) {
    defaultTimings() = timings;
}

int LogsViewModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant LogsViewModel::data(const QModelIndex& index, int role) const {
    // Rows outside the current view yield an empty QVariant, so a stale row number cannot read
    // past m_view.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) return {};
    const AppLogEntry& entry = m_view[static_cast<size_t>(index.row())];
    switch (role) {
        case TimeLabelRole:
            return entry.timeLabel();
        case SourceNameRole:
            return appLogSourceName(entry.source);
        case MessageRole:
        case Qt::DisplayRole:
            return entry.message;
        case LevelColorRole:
            return appLogLevelColor(entry.level);
        case SessionMarkerRole:
            return entry.isSessionMarker;
        default:
            return {};
    }
}

QHash<int, QByteArray> LogsViewModel::roleNames() const {
    return {{TimeLabelRole, "timeLabel"},
            {SourceNameRole, "sourceName"},
            {MessageRole, "message"},
            {LevelColorRole, "levelColor"},
            {SessionMarkerRole, "sessionMarker"}};
}

// Builds one map per level in allLevels order, holding the upper-cased name, the level colour and
// whether the filter currently shows that level.
QVariantList LogsViewModel::levelChips() const {
    QVariantList chips;
    for (AppLogLevel level : allLevels) {
        chips.append(QVariantMap{{QStringLiteral("label"), appLogLevelName(level).toUpper()},
                                 {QStringLiteral("color"), appLogLevelColor(level)},
                                 {QStringLiteral("on"), m_filters.levels[size_t(level)]}});
    }
    return chips;
}

QVariantList LogsViewModel::sourceChips() const {
    QVariantList chips;
    for (AppLogSource source : allSources) {
        chips.append(QVariantMap{{QStringLiteral("label"), appLogSourceName(source)},
                                 {QStringLiteral("on"), m_filters.sources[size_t(source)]}});
    }
    return chips;
}

void LogsViewModel::setFollow(bool follow) {
    if (m_follow == follow) return;
    m_follow = follow;
    emit followChanged();
}

// Flips one level. The generation bump makes the next rebuild a full reset, because the kept rows
// no longer line up with the newly filtered result.
void LogsViewModel::toggleLevel(int level) {
    if (level < 0 || level >= int(allLevels.size())) return;
    m_filters.levels[size_t(level)] = !m_filters.levels[size_t(level)];
    ++m_filterGeneration;
    emit filtersChanged();
    rebuild();
}

void LogsViewModel::toggleSource(int source) {
    if (source < 0 || source >= int(allSources.size())) return;
    m_filters.sources[size_t(source)] = !m_filters.sources[size_t(source)];
    ++m_filterGeneration;
    emit filtersChanged();
    rebuild();
}

// Freezes the buffer's current contents. Rebuild then sees pausedMark instead of the change
// counter and rebuilds from this copy once, and onBufferChanged ignores later changes.
void LogsViewModel::pause() {
    if (m_paused) return;
    m_paused = AppLogBuffer::instance().snapshot();
    emit pausedChanged();
    rebuild();
}

// Drops the frozen copy and turns follow on before rebuilding, so the jump request below is not
// ignored.
void LogsViewModel::resume() {
    if (!m_paused) return;
    m_paused.reset();
    emit pausedChanged();
    setFollow(true);
    rebuild();
    requestJumpToBottom();
}

// Sets a one-shot flag that the screen consumes with takeJump; repeated requests made before it is
// taken collapse into one.
void LogsViewModel::requestJumpToBottom() {
    if (!m_follow || m_jumpPending) return;
    m_jumpPending = true;
    emit jumpPendingChanged();
}

// Returns true once per request and clears the flag, so one request causes one scroll.
bool LogsViewModel::takeJump() {
    if (!m_jumpPending) return false;
    m_jumpPending = false;
    emit jumpPendingChanged();
    return true;
}

void LogsViewModel::userScrollStarted() {
    setFollow(false);
}

// Follow resumes only if the movement stopped within followSlack of the end. With end 1000,
// position 976 turns it on and position 975 keeps it off.
void LogsViewModel::scrollEnded(double position, double end) {
    setFollow(isNearEnd(position, end));
}

// While paused the screen shows the frozen copy, so buffer changes schedule nothing; resume
// rebuilds from the live buffer.
void LogsViewModel::onBufferChanged() {
    if (m_paused) return;
    if (!m_rebuildTimer.isActive()) m_rebuildTimer.start();
}

// Both m_viewSource and m_viewGeneration start empty, so the first call never returns early.
// Because the generations differ on that call, it always resets the model.
void LogsViewModel::rebuild() {
    const qint64 source = m_paused ? pausedMark : AppLogBuffer::instance().changeCounter();
    if (m_viewSource == source && m_viewGeneration == m_filterGeneration) return;
    const bool filtersMoved = m_viewGeneration != m_filterGeneration;
    m_viewSource = source;
    m_viewGeneration = m_filterGeneration;

    const std::vector<AppLogEntry> entries =
        m_paused ? *m_paused : AppLogBuffer::instance().snapshot();
    m_sourceCount = static_cast<int>(entries.size());
    std::vector<AppLogEntry> next = filterLogEntries(entries, m_filters);

    // The buffer only drops its oldest entries and appends new ones: while the filters stay,
    // the rows that remain keep their delegates and the list keeps its place.
    const size_t oldSize = m_view.size();
    // Dropped starts at oldSize, meaning no old row matches the new front; that makes kept zero
    // and forces a reset.
    size_t dropped = oldSize;
    // After a filter change the old rows were filtered differently, so matching is skipped and the
    // model is reset.
    if (!filtersMoved && !next.empty()) {
        for (size_t i = 0; i < oldSize; ++i) {
            if (m_view[i] == next.front()) {
                dropped = i;
                break;
            }
        }
    }
    const size_t kept = oldSize - dropped;
    // The kept old rows must end exactly where the new list's copy of them ends. Example: old
    // [A,B,C,D] and new [C,D,E]. C is found at index 2, so dropped is 2 and kept is 2. D equals
    // next[1], so rows 0–1 are removed and E is inserted as row 2.
    const bool incremental = kept > 0 && kept <= next.size() && m_view.back() == next[kept - 1];
    if (!incremental) {
        beginResetModel();
        m_view = std::move(next);
        endResetModel();
    } else {
        if (dropped > 0) {
            beginRemoveRows({}, 0, int(dropped) - 1);
            m_view.erase(m_view.begin(), m_view.begin() + qsizetype(dropped));
            endRemoveRows();
        }
        // Only the tail after the kept rows is moved in, so the kept rows keep their delegates.
        if (next.size() > kept) {
            beginInsertRows({}, int(kept), int(next.size()) - 1);
            m_view.insert(m_view.end(), std::make_move_iterator(next.begin() + qsizetype(kept)),
                          std::make_move_iterator(next.end()));
            endInsertRows();
        }
    }
    // This is emitted after every change, resets included, so count and sourceCount are read
    // again.
    emit viewChanged();
}

// Positions count characters within each entry's message, not within the whole line. The first and
// last rows are cut at those positions; rows in between are taken whole, with their prefix.
QString LogsViewModel::selectedText(int fromRow, int fromPos, int toRow, int toPos) const {
    // Swaps the ends when the selection was dragged upwards, so the loop always runs top to
    // bottom.
    if (fromRow > toRow || (fromRow == toRow && fromPos > toPos)) {
        std::swap(fromRow, toRow);
        std::swap(fromPos, toPos);
    }
    // Rows are clamped to the view. With an empty view toRow is -1 and the result is an empty
    // string.
    fromRow = std::max(fromRow, 0);
    toRow = std::min(toRow, count() - 1);
    QStringList lines;
    for (int row = fromRow; row <= toRow; ++row) {
        const AppLogEntry& entry = m_view[size_t(row)];
        const QString line = entry.toPlainText();
        // Where the message starts in the line (a marker closes with " ——" after it).
        const qsizetype messageStart =
            line.size() - entry.message.size() - (entry.isSessionMarker ? 3 : 0);
        qsizetype begin = 0;
        qsizetype end = line.size();
        if (row == fromRow)
            begin = messageStart + std::clamp<qsizetype>(fromPos, 0, entry.message.size());
        if (row == toRow)
            end = messageStart + std::clamp<qsizetype>(toPos, 0, entry.message.size());
        lines.append(line.mid(begin, std::max<qsizetype>(end - begin, 0)));
    }
    return lines.join(u'\n');
}

void LogsViewModel::copyText(const QString& text) const {
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

// Each platform query may throw. A failure leaves out only its part, the version suffix or the
// system line, instead of failing the export. An unknown core version is written as "unknown", and
// a "---" line separates the header from the entries.
QCoro::Task<QString> LogsViewModel::exportHeader() {
    QString program = QStringLiteral("Kestova VPS");
    try {
        const QString version = platformInfo().appVersion();
        const QString build = platformInfo().buildNumber();
        program += u' ' + version + u'+' + build;
    } catch (...) {
    }
    const std::optional<QString> core = co_await CoreVersion::get();
    QString system;
    try {
        system = platformInfo().osName() + u' ' + platformInfo().osVersion();
    } catch (...) {
    }
    co_return program + u'\n' + QStringLiteral("Xray core ") +
        core.value_or(QStringLiteral("unknown")) + u'\n' + system + u'\n' + QStringLiteral("---\n");
}

QCoro::Task<QString> LogsViewModel::exportText() const {
    // The lines are taken now: what the screen shows when the user asks is what is exported.
    QString lines;
    for (const AppLogEntry& entry : m_view) {
        lines += entry.toPlainText();
        lines += u'\n';
    }
    const QString header = co_await exportHeader();
    co_return header + lines;
}

// The model can be destroyed while the export awaits the core version; the guard then skips the
// copy and the snack.
QCoro::Task<> LogsViewModel::copyTask() {
    QPointer<LogsViewModel> self(this);
    const QString text = co_await exportText();
    if (!self) co_return;
    copyText(text);
    showSnack(S::logsCopied());
}

// Writes the export as UTF-8 to one fixed file name in the temporary directory, replacing any
// earlier export, then asks the platform to reveal the file.
QCoro::Task<> LogsViewModel::shareTask() {
    const QString text = co_await exportText();
    const QString path =
        QDir(platformInfo().temporaryDirectory()).filePath(QString::fromLatin1(exportFileName));
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves no half-written export.
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
    if (!written) {
        // The user asked for a file: say that there is none rather than do nothing.
        showSnack(S::logsShareFailed());
        // Throwing after the snack hands the error to the detached runner and skips the reveal
        // step.
        throw std::runtime_error("cannot write the log export: " +
                                 file.errorString().toStdString());
    }
    co_await fileRevealer().reveal(path);
}

QCoro::Task<> LogsViewModel::clearTask() {
    QPointer<LogsViewModel> self(this);
    AppLogBuffer::instance().clear();
    // A frozen copy empties too: the list shows the cleared log at once.
    if (m_paused) {
        m_paused->clear();
        // While paused, rebuild compares against pausedMark, which never changes; resetting
        // m_viewSource makes it rebuild from the emptied copy.
        m_viewSource.reset();
    }
    // The immediate rebuild below already reads the cleared buffer, so any pending timed rebuild
    // is cancelled.
    m_rebuildTimer.stop();
    rebuild();
    co_await AppLogBuffer::instance().clearNativeLogs();
    // The snack is shown only if the model still exists after awaiting the native clear.
    if (self) showSnack(S::logsBufferCleared());
}

// Each action starts its task without waiting for it: the call returns at once and the task
// finishes on its own.
void LogsViewModel::copyToClipboard() {
    async::runDetached(copyTask());
}
void LogsViewModel::share() {
    async::runDetached(shareTask());
}
void LogsViewModel::clear() {
    async::runDetached(clearTask());
}

}  // namespace kestova
