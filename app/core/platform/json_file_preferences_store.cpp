#include "core/platform/json_file_preferences_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <stdexcept>

#include "core/log/log_service.h"

namespace kestova {

namespace {
std::shared_ptr<PreferencesStore>& currentStore() {
    static std::shared_ptr<PreferencesStore> store;
    return store;
}

constexpr auto ownerOnlyFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

using Value = std::variant<QString, bool, QStringList, QJsonValue>;

Value fromJson(const QJsonValue& json) {
    if (json.isString()) return json.toString();
    if (json.isBool()) return json.toBool();
    if (json.isArray()) {
        const QJsonArray array = json.toArray();
        QStringList list;
        list.reserve(array.size());
        for (const QJsonValue& item : array) {
            if (!item.isString()) return json;
            list.append(item.toString());
        }
        return list;
    }
    return json;
}

QJsonValue toJson(const Value& value) {
    if (const auto* text = std::get_if<QString>(&value)) return *text;
    if (const auto* flag = std::get_if<bool>(&value)) return *flag;
    if (const auto* list = std::get_if<QStringList>(&value))
        return QJsonArray::fromStringList(*list);
    return std::get<QJsonValue>(value);
}

// Equal values; the same shared text is recognised without reading it.
bool sameValue(const Value& a, const Value& b) {
    if (a.index() != b.index()) return false;
    if (const auto* text = std::get_if<QString>(&a)) {
        const QString& other = std::get<QString>(b);
        return text->size() == other.size() &&
               (text->constData() == other.constData() || *text == other);
    }
    return a == b;
}

enum class DiskKind { missing, good, damaged };

// The file as found on disk.
template <typename Members>
struct DiskState {
    DiskKind kind = DiskKind::missing;
    Members members;
    QString cause;  // why a damaged file could not be used
};

// The file's text, exactly as QJsonDocument writes the object indented, as the pieces to write
// one after another: the kept text of each member is reused (a catalog of megabytes is not
// serialised again, nor copied into one buffer, for each small change); a member without one
// has it made and kept.
template <typename Members>
std::vector<QByteArrayView> serialise(Members& members) {
    static const QByteArray empty = QJsonDocument(QJsonObject()).toJson(QJsonDocument::Indented);
    if (members.empty()) return {empty};
    // The members in QJsonObject's order.
    QJsonObject order;
    for (auto& [key, member] : members) {
        order.insert(key, QJsonValue());
        if (member.text.isEmpty()) {
            // "{\n" + the member + "\n}\n"
            const QByteArray alone = QJsonDocument(QJsonObject{{key, toJson(member.value)}})
                                         .toJson(QJsonDocument::Indented);
            member.text = alone.sliced(2, alone.size() - 5);
        }
    }
    std::vector<QByteArrayView> pieces;
    pieces.reserve(2 * members.size() + 1);
    pieces.emplace_back("{\n");
    for (auto it = order.begin(); it != order.end(); ++it) {
        if (it != order.begin()) pieces.emplace_back(",\n");
        pieces.emplace_back(members.at(it.key()).text);
    }
    pieces.emplace_back("\n}\n");
    return pieces;
}

// Whether `bytes` are the text serialise() makes of `members`, each of which has its text.
template <typename Members>
bool isTextOf(QByteArrayView bytes, const Members& members) {
    for (const auto& [key, member] : members) {
        if (member.text.isEmpty()) return false;
    }
    Members copy = members;  // shares the texts; serialise() makes none
    qsizetype at = 0;
    for (const QByteArrayView piece : serialise(copy)) {
        if (bytes.size() - at < piece.size() || bytes.sliced(at, piece.size()) != piece) {
            return false;
        }
        at += piece.size();
    }
    return at == bytes.size();
}

// Reads the whole file into `buffer`, whose memory is reused from one read to the next: a
// fresh buffer of megabytes costs more than reading into it.
bool readInto(QFile& file, QByteArray& buffer) {
    buffer.resize(std::max<qint64>(file.size(), 0));
    qint64 got = 0;
    while (got < buffer.size()) {
        const qint64 n = file.read(buffer.data() + got, buffer.size() - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += n;
    }
    buffer.resize(got);
    // A file that grew meanwhile is read to its end.
    buffer += file.readAll();
    return file.error() == QFileDevice::NoError;
}

// A file that holds exactly the text of `last` (as this store last wrote it) is not parsed
// again. Members of a file another writer changed keep what is known of them (their shared
// value, their text) where their value is unchanged.
template <typename Members>
DiskState<Members> readDisk(const QString& path, QByteArray& buffer, const Members& last = {}) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !readInto(file, buffer)) {
        return {DiskKind::damaged, {}, QStringLiteral("cannot be read: ") + file.errorString()};
    }
    if (isTextOf(buffer, last)) return {DiskKind::good, last, {}};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(buffer, &error);
    if (error.error != QJsonParseError::NoError) {
        return {DiskKind::damaged, {}, QStringLiteral("not JSON: ") + error.errorString()};
    }
    if (!doc.isObject()) return {DiskKind::damaged, {}, QStringLiteral("not a JSON object")};
    Members members;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        Value value = fromJson(it.value());
        const auto kept = last.find(it.key());
        if (kept != last.end() && sameValue(kept->second.value, value)) {
            members.emplace(it.key(), kept->second);
        } else {
            members.emplace(it.key(), typename Members::mapped_type{std::move(value), {}});
        }
    }
    return {DiskKind::good, std::move(members), {}};
}

template <typename Members>
std::map<QString, Value> valuesOf(const Members& members) {
    std::map<QString, Value> values;
    for (const auto& [key, member] : members) values.emplace_hint(values.end(), key, member.value);
    return values;
}

void apply(std::map<QString, Value>& values, const QString& key,
           const std::optional<Value>& value) {
    if (value) {
        values.insert_or_assign(key, *value);
    } else {
        values.erase(key);
    }
}

}  // namespace

QString defaultPreferencesPath() {
    const QString overridden = qEnvironmentVariable("KESTOVA_PREFERENCES_FILE");
    if (!overridden.isEmpty()) return overridden;
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dir.isEmpty()) dir = QDir::homePath();
    return dir + QStringLiteral("/Kestova VPS/preferences.json");
}

std::shared_ptr<PreferencesStore> preferencesStore() {
    auto& store = currentStore();
    if (!store) store = std::make_shared<JsonFilePreferencesStore>(defaultPreferencesPath());
    return store;
}

void setPreferencesStore(std::shared_ptr<PreferencesStore> store) {
    currentStore() = std::move(store);
}

void flushPreferencesStore() {
    if (auto& store = currentStore()) store->flush();
}

JsonFilePreferencesStore::JsonFilePreferencesStore(QString path, Timings timings)
    : m_path(std::move(path)), m_timings(timings), m_worker([this] { work(); }) {}

JsonFilePreferencesStore::~JsonFilePreferencesStore() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_worker.join();
    // The worker has written everything that waited; its reports still queued for the event
    // loop would die with the store, leaving their writers and readers suspended for good.
    // Applying them here releases each one with its outcome.
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}

void JsonFilePreferencesStore::flush() {
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return !m_busy && m_queue.empty(); });
    }
    // Take in the worker's last reports now rather than from the event loop.
    QCoreApplication::sendPostedEvents(&m_context, QEvent::MetaCall);
}

void JsonFilePreferencesStore::warnWrongType(const QString& key) const {
    logger().warning(QStringLiteral("[Prefs] Stored value has an unexpected type; ignoring it: ") +
                     key);
}

QCoro::Task<std::optional<JsonFilePreferencesStore::Value>> JsonFilePreferencesStore::value(
    const QString& key) {
    if (!m_loaded) {
        // A read can still be waiting when the store goes: it then finds nothing.
        const std::weak_ptr<void> alive = m_alive;
        co_await m_loadedLatch.wait();
        if (alive.expired()) co_return std::nullopt;
    }
    const auto it = m_values.find(key);
    if (it == m_values.end()) co_return std::nullopt;
    // A copy made here: QCoro moves from an lvalue of another type given to co_return.
    co_return std::optional<Value>(it->second);
}

QCoro::Task<std::optional<QString>> JsonFilePreferencesStore::getString(QString key) {
    const std::optional<Value> value = co_await this->value(key);
    if (!value) co_return std::nullopt;
    if (const auto* text = std::get_if<QString>(&*value)) co_return *text;
    warnWrongType(key);
    co_return std::nullopt;
}

QCoro::Task<std::optional<bool>> JsonFilePreferencesStore::getBool(QString key) {
    const std::optional<Value> value = co_await this->value(key);
    if (!value) co_return std::nullopt;
    if (const auto* flag = std::get_if<bool>(&*value)) co_return *flag;
    warnWrongType(key);
    co_return std::nullopt;
}

QCoro::Task<std::optional<QStringList>> JsonFilePreferencesStore::getStringList(QString key) {
    const std::optional<Value> value = co_await this->value(key);
    if (!value) co_return std::nullopt;
    if (const auto* list = std::get_if<QStringList>(&*value)) co_return *list;
    warnWrongType(key);
    co_return std::nullopt;
}

QCoro::Task<> JsonFilePreferencesStore::setString(QString key, QString value) {
    return change(std::move(key), Value(std::move(value)));
}

QCoro::Task<> JsonFilePreferencesStore::setBool(QString key, bool value) {
    return change(std::move(key), Value(value));
}

QCoro::Task<> JsonFilePreferencesStore::setStringList(QString key, QStringList value) {
    return change(std::move(key), Value(std::move(value)));
}

QCoro::Task<> JsonFilePreferencesStore::remove(QString key) {
    // Removing what is known to be absent writes nothing.
    if (m_loaded && !m_values.contains(key)) co_return;
    co_await change(std::move(key), std::nullopt);
}

QCoro::Task<> JsonFilePreferencesStore::change(QString key, std::optional<Value> value) {
    const Change next{m_nextSeq++, std::move(key), std::move(value)};
    apply(m_values, next.key, next.value);
    m_unwritten.push_back(next);
    auto waiter = std::make_shared<Waiter>();
    m_waiters.emplace(next.seq, waiter);
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(next);
    }
    m_wake.notify_one();
    co_await waiter->done.wait();
    if (!waiter->error.isEmpty()) throw std::runtime_error(waiter->error.toStdString());
}

void JsonFilePreferencesStore::applyReport(const Report& report) {
    for (const auto& [message, cause] : report.warnings) logger().warning(message, cause);
    m_disk = report.disk;
    while (!m_unwritten.empty() && m_unwritten.front().seq <= report.lastSeq) {
        m_unwritten.pop_front();
    }
    // The file's contents plus what this store has not written yet; a change that failed to
    // be written is gone again, as it is from the file. The values are shared, not copied.
    Values values = m_disk;
    for (const Change& pending : m_unwritten) apply(values, pending.key, pending.value);
    m_values = std::move(values);
    while (!m_waiters.empty() && m_waiters.begin()->first <= report.lastSeq) {
        const std::shared_ptr<Waiter> waiter = m_waiters.begin()->second;
        m_waiters.erase(m_waiters.begin());
        waiter->error = report.error;
        waiter->done.fire();
    }
    if (report.loaded) {
        m_loaded = true;
        m_loadedLatch.fire();
    }
}

void JsonFilePreferencesStore::post(Report report) {
    QMetaObject::invokeMethod(
        &m_context, [this, report = std::move(report)] { applyReport(report); },
        Qt::QueuedConnection);
}

void JsonFilePreferencesStore::work() {
    post(load());
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_busy = false;
        m_idle.notify_all();
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) return;  // stopping, and everything is written
        // Every change that has queued up meanwhile goes into this one pass, in order.
        std::vector<Change> batch = std::exchange(m_queue, {});
        m_busy = true;
        lock.unlock();
        post(write(batch));
        lock.lock();
    }
}

JsonFilePreferencesStore::Report JsonFilePreferencesStore::load() {
    Report report;
    report.loaded = true;
    DiskState<Members> disk = readDisk<Members>(m_path, m_readBuffer);
    if (disk.kind == DiskKind::damaged) {
        report.warnings.emplace_back(
            QStringLiteral("[Prefs] Preferences file is damaged; using defaults"), disk.cause);
    }
    m_lastGood = std::move(disk.members);
    report.disk = valuesOf(m_lastGood);
    return report;
}

JsonFilePreferencesStore::Report JsonFilePreferencesStore::write(
    const std::vector<Change>& changes) {
    Report report;
    report.lastSeq = changes.back().seq;
    report.disk = valuesOf(m_lastGood);
    const QFileInfo info(m_path);
    if (!info.absoluteDir().exists()) {
        if (!QDir().mkpath(info.absolutePath())) {
            report.error =
                QStringLiteral("cannot create the preferences folder ") + info.absolutePath();
            return report;
        }
        // The catalog holds credentials: keep other local users out.
        QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
    }

    // Read, change and replace under the lock, so that a writer in another process neither
    // overwrites these changes nor has its own overwritten.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(static_cast<int>(m_timings.lockWait.count()))) {
        switch (lock.error()) {
            case QLockFile::LockFailedError:
                report.error = QStringLiteral("the preferences file is locked by another process");
                break;
            case QLockFile::PermissionError:
                report.error = QStringLiteral(
                    "cannot create the preferences lock file: permission "
                    "denied");
                break;
            default:
                report.error = QStringLiteral("cannot lock the preferences file");
                break;
        }
        return report;
    }

    DiskState<Members> disk = readDisk(m_path, m_readBuffer, m_lastGood);
    // The members of the file being written; they become this store's only once it is written.
    Members next;
    if (disk.kind == DiskKind::good) {
        next = std::move(disk.members);
        m_lastGood = next;
        report.disk = valuesOf(m_lastGood);
    } else if (disk.kind == DiskKind::damaged) {
        keepDamagedCopy(disk.cause, report);
        next = m_lastGood;  // what was last read intact
    }
    for (const Change& change : changes) {
        if (change.value) {
            next.insert_or_assign(change.key, Member{*change.value, {}});
        } else {
            next.erase(change.key);
        }
    }
    const std::vector<QByteArrayView> text = serialise(next);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        report.error = QStringLiteral("cannot write the preferences file: ") + file.errorString();
        return report;
    }
    file.setPermissions(ownerOnlyFile);
    for (const QByteArrayView piece : text) file.write(piece.data(), piece.size());
    if (!file.commit()) {
        report.error = QStringLiteral("cannot write the preferences file: ") + file.errorString();
        return report;
    }
    m_lastGood = std::move(next);
    report.disk = valuesOf(m_lastGood);
    return report;
}

void JsonFilePreferencesStore::keepDamagedCopy(const QString& damage, Report& report) {
    // The damaged content could not be read, so replacing it loses nothing readable; a copy
    // is kept when possible, and the write goes ahead either way.
    const QString failed =
        QStringLiteral("[Prefs] Damaged preferences file could not be kept; writing anyway");
    QFile source(m_path);
    if (!source.open(QIODevice::ReadOnly)) {
        report.warnings.emplace_back(failed, damage);
        return;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        report.warnings.emplace_back(failed,
                                     QStringLiteral("cannot be read: ") + source.errorString());
        return;
    }
    const QFileInfo info(m_path);
    const QString prefix = info.fileName() + QStringLiteral(".damaged-");
    const QString base =
        info.absolutePath() + QLatin1Char('/') + prefix +
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
        aside = base + QLatin1Char('-') + QString::number(n);
    }
    QFile copy(aside);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile) ||
        copy.write(bytes) != bytes.size() || !copy.flush()) {
        const QString cause =
            QStringLiteral("cannot write ") + aside + QStringLiteral(": ") + copy.errorString();
        copy.remove();
        report.warnings.emplace_back(failed, cause);
        return;
    }
    copy.close();
    report.warnings.emplace_back(
        QStringLiteral("[Prefs] Damaged preferences file kept as ") + aside, damage);

    // Only the newest few copies stay.
    QDir dir(info.absolutePath());
    QStringList copies;
    for (const QString& name :
         dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (name.startsWith(prefix)) copies.append(name);
    }
    std::sort(copies.begin(), copies.end(), std::greater<>());
    for (qsizetype i = keptDamagedCopies; i < copies.size(); ++i) dir.remove(copies.at(i));
}

}  // namespace kestova
