#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kestova {

// A durable key-value store of texts, booleans and lists of texts. Every operation may throw
// when the platform fails; a stored value of another type reads as absent.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;
    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<std::optional<bool>> getBool(QString key) = 0;
    virtual QCoro::Task<std::optional<QStringList>> getStringList(QString key) = 0;
    virtual QCoro::Task<> setString(QString key, QString value) = 0;
    virtual QCoro::Task<> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<> setStringList(QString key, QStringList value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
    // Blocks until every change made so far is durable (a store that writes in the background
    // waits for its writer); called on the way out.
    virtual void flush() {}
};

// The process-wide store: a JsonFilePreferencesStore at defaultPreferencesPath() unless replaced.
std::shared_ptr<PreferencesStore> preferencesStore();
void setPreferencesStore(std::shared_ptr<PreferencesStore> store);
// Flushes the process-wide store if one was opened.
void flushPreferencesStore();

// Where the preferences file lives: $KESTOVA_PREFERENCES_FILE when set, else
// "preferences.json" in the platform's per-user application data folder.
QString defaultPreferencesPath();

}  // namespace kestova
