#include "core/platform/json_file_preferences_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

#include "core/log/log_service.h"

namespace kestova {

namespace {
std::shared_ptr<PreferencesStore>& currentStore() {
    static std::shared_ptr<PreferencesStore> store;
    return store;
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

JsonFilePreferencesStore::JsonFilePreferencesStore(QString path) : m_path(std::move(path)) {
    load();
}

void JsonFilePreferencesStore::load() {
    QFile file(m_path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        m_unreadable = true;
        logger().warning(QStringLiteral("[Prefs] Preferences file cannot be read; using defaults"),
                         file.errorString());
        return;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        m_unreadable = true;
        logger().warning(QStringLiteral("[Prefs] Preferences file is damaged; using defaults"),
                         error.error != QJsonParseError::NoError ? error.errorString()
                                                                 : QStringLiteral("not an object"));
        return;
    }
    m_values = doc.object();
}

void JsonFilePreferencesStore::warnWrongType(const QString& key) const {
    logger().warning(QStringLiteral("[Prefs] Stored value has an unexpected type; ignoring it: ") +
                     key);
}

QCoro::Task<std::optional<QString>> JsonFilePreferencesStore::getString(QString key) {
    const QJsonValue value = m_values.value(key);
    if (value.isUndefined()) co_return std::nullopt;
    if (!value.isString()) {
        warnWrongType(key);
        co_return std::nullopt;
    }
    co_return value.toString();
}

QCoro::Task<std::optional<bool>> JsonFilePreferencesStore::getBool(QString key) {
    const QJsonValue value = m_values.value(key);
    if (value.isUndefined()) co_return std::nullopt;
    if (!value.isBool()) {
        warnWrongType(key);
        co_return std::nullopt;
    }
    co_return value.toBool();
}

QCoro::Task<std::optional<QStringList>> JsonFilePreferencesStore::getStringList(QString key) {
    const QJsonValue value = m_values.value(key);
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
    put(key, value);
    co_return;
}

QCoro::Task<> JsonFilePreferencesStore::setBool(QString key, bool value) {
    put(key, value);
    co_return;
}

QCoro::Task<> JsonFilePreferencesStore::setStringList(QString key, QStringList value) {
    put(key, QJsonArray::fromStringList(value));
    co_return;
}

QCoro::Task<> JsonFilePreferencesStore::remove(QString key) {
    if (m_values.contains(key)) {
        QJsonObject next = m_values;
        next.remove(key);
        std::swap(m_values, next);
        try {
            persist();
        } catch (...) {
            std::swap(m_values, next);
            throw;
        }
    }
    co_return;
}

void JsonFilePreferencesStore::put(const QString& key, const QJsonValue& value) {
    QJsonObject next = m_values;
    next.insert(key, value);
    std::swap(m_values, next);
    try {
        persist();
    } catch (...) {
        std::swap(m_values, next);  // the store keeps what the file holds
        throw;
    }
}

void JsonFilePreferencesStore::persist() {
    const QFileInfo info(m_path);
    if (!info.absoluteDir().exists()) {
        if (!QDir().mkpath(info.absolutePath())) {
            throw std::runtime_error("cannot create the preferences folder");
        }
        // The catalog holds credentials: keep other local users out.
        QFile::setPermissions(info.absolutePath(), QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
    }
    if (m_unreadable) {
        // Keep the damaged file for the user before the first write replaces it.
        const QString aside =
            m_path + QStringLiteral(".damaged-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        if (!QFile::copy(m_path, aside)) {
            throw std::runtime_error("cannot keep a copy of the damaged preferences file");
        }
        logger().warning(QStringLiteral("[Prefs] Damaged preferences file kept as ") + aside);
        m_unreadable = false;
    }
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw std::runtime_error("cannot write the preferences file: " +
                                 file.errorString().toStdString());
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        throw std::runtime_error("cannot write the preferences file: " +
                                 file.errorString().toStdString());
    }
}

}  // namespace kestova
