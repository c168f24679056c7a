#include "core/platform/json_file_preferences_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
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

// The file as found on disk.
struct DiskState {
    enum Kind { missing, good, damaged } kind = missing;
    QJsonObject values;
    QString cause;     // why a damaged file could not be used
    QByteArray bytes;  // the file's contents when it could be read
};

// Bytes equal to `known` are not parsed again: they hold `knownValues`.
DiskState readDisk(const QString& path, const QByteArray& known = {},
                   const QJsonObject& knownValues = {}) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink()) return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {
            DiskState::damaged, {}, QStringLiteral("cannot be read: ") + file.errorString(), {}};
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return {
            DiskState::damaged, {}, QStringLiteral("cannot be read: ") + file.errorString(), {}};
    }
    if (!known.isEmpty() && bytes == known) return {DiskState::good, knownValues, {}, bytes};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        return {DiskState::damaged, {}, QStringLiteral("not JSON: ") + error.errorString(), {}};
    }
    if (!doc.isObject()) return {DiskState::damaged, {}, QStringLiteral("not a JSON object"), {}};
    return {DiskState::good, doc.object(), {}, bytes};
}

// The file's text, exactly as QJsonDocument writes the object indented, made from the text of
// each member: members kept in `members` are reused (a catalog of megabytes is not serialised
// again for each small change), the others are made and kept.
QByteArray serialise(const QJsonObject& values, std::map<QString, QByteArray>& members) {
    for (auto it = members.begin(); it != members.end();) {
        it = values.contains(it->first) ? std::next(it) : members.erase(it);
    }
    if (values.isEmpty()) return QJsonDocument(values).toJson(QJsonDocument::Indented);
    qsizetype size = 4;
    for (auto it = values.begin(); it != values.end(); ++it) {
        auto member = members.find(it.key());
        if (member == members.end()) {
            // "{\n" + the member + "\n}\n"
            const QByteArray alone =
                QJsonDocument(QJsonObject{{it.key(), it.value()}}).toJson(QJsonDocument::Indented);
            member = members.emplace(it.key(), alone.sliced(2, alone.size() - 5)).first;
        }
        size += member->second.size() + 2;
    }
    QByteArray text;
    text.reserve(size);
    text += "{\n";
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it != values.begin()) text += ",\n";
        text += members.at(it.key());
    }
    text += "\n}\n";
    return text;
}

void apply(QJsonObject& values, const QString& key, const QJsonValue& value) {
    if (value.isUndefined()) {
        values.remove(key);
    } else {
        values.insert(key, value);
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

QCoro::Task<QJsonValue> JsonFilePreferencesStore::value(const QString& key) {
    if (!m_loaded) {
        // A read can still be waiting when the store goes: it then finds nothing.
        const std::weak_ptr<void> alive = m_alive;
        co_await m_loadedLatch.wait();
        if (alive.expired()) co_return QJsonValue(QJsonValue::Undefined);
    }
    co_return m_values.value(key);
}

QCoro::Task<std::optional<QString>> JsonFilePreferencesStore::getString(QString key) {
    const QJsonValue value = co_await this->value(key);
    if (value.isUndefined()) co_return std::nullopt;
    if (!value.isString()) {
        warnWrongType(key);
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<std::optional<bool>> JsonFilePreferencesStore::getBool(QString key) {
    const QJsonValue value = co_await this->value(key);
    if (value.isUndefined()) co_return std::nullopt;
    if (!value.isBool()) {
        warnWrongType(key);
        co_return std::nullopt;
    }
    co_return value.toBool();
}

QCoro::Task<std::optional<QStringList>> JsonFilePreferencesStore::getStringList(QString key) {
    const QJsonValue value = co_await this->value(key);
    if (value.isUndefined()) co_return std::nullopt;
    if (!value.isArray()) {
        warnWrongType(key);
        co_return std::nullopt;
    }
    QStringList list;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            warnWrongType(key);
            co_return std::nullopt;
        }
        list.append(item.toString());
    }
    co_return list;
}

QCoro::Task<> JsonFilePreferencesStore::setString(QString key, QString value) {
    co_await change(key, value);
}

QCoro::Task<> JsonFilePreferencesStore::setBool(QString key, bool value) {
    co_await change(key, value);
}

QCoro::Task<> JsonFilePreferencesStore::setStringList(QString key, QStringList value) {
    co_await change(key, QJsonArray::fromStringList(value));
}

QCoro::Task<> JsonFilePreferencesStore::remove(QString key) {
    // Removing what is known to be absent writes nothing.
    if (m_loaded && !m_values.contains(key)) co_return;
    co_await change(key, QJsonValue(QJsonValue::Undefined));
}

QCoro::Task<> JsonFilePreferencesStore::change(const QString& key, const QJsonValue& value) {
    const Change next{m_nextSeq++, key, value};
    apply(m_values, key, value);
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
    // be written is gone again, as it is from the file.
    QJsonObject values = m_disk;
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
    DiskState disk = readDisk(m_path);
    if (disk.kind == DiskState::damaged) {
        report.warnings.emplace_back(
            QStringLiteral("[Prefs] Preferences file is damaged; using defaults"), disk.cause);
    }
    m_lastGood = disk.values;
    m_lastBytes = disk.bytes;
    m_members.clear();
    report.disk = m_lastGood;
    return report;
}

JsonFilePreferencesStore::Report JsonFilePreferencesStore::write(
    const std::vector<Change>& changes) {
    Report report;
    report.lastSeq = changes.back().seq;
    report.disk = m_lastGood;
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

    const DiskState disk = readDisk(m_path, m_lastBytes, m_lastGood);
    QJsonObject next;
    if (disk.kind == DiskState::good) {
        // Another writer's file: its members are made anew.
        if (disk.bytes != m_lastBytes) m_members.clear();
        next = disk.values;
        m_lastGood = disk.values;
        report.disk = m_lastGood;
    } else if (disk.kind == DiskState::damaged) {
        keepDamagedCopy(disk.cause, report);
        next = m_lastGood;  // what was last read intact
    } else {
        m_members.clear();
    }
    // Members of the file being written; they become this store's only once it is written.
    std::map<QString, QByteArray> members = m_members;
    for (const Change& change : changes) {
        apply(next, change.key, change.value);
        members.erase(change.key);
    }
    const QByteArray text = serialise(next, members);

    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        report.error = QStringLiteral("cannot write the preferences file: ") + file.errorString();
        return report;
    }
    file.setPermissions(ownerOnlyFile);
    file.write(text);
    if (!file.commit()) {
        report.error = QStringLiteral("cannot write the preferences file: ") + file.errorString();
        return report;
    }
    m_lastGood = next;
    m_lastBytes = text;
    m_members = std::move(members);
    report.disk = next;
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
