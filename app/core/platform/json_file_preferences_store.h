#pragma once

#include <QJsonObject>

#include "core/platform/preferences_store.h"

namespace kestova {

// Preferences kept in one JSON object file. Every write replaces the file atomically (write to
// a temporary file, then rename), so a crash mid-write leaves the previous contents intact. An
// unreadable file is copied aside before the first write replaces it, so nothing is lost.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    explicit JsonFilePreferencesStore(QString path);

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setBool(QString key, bool value) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;

    const QString& path() const { return m_path; }

private:
    void load();
    void put(const QString& key, const QJsonValue& value);
    void persist();
    void warnWrongType(const QString& key) const;

    QString m_path;
    QJsonObject m_values;
    bool m_unreadable = false;
};

}  // namespace kestova
