#pragma once

#include <QCoroTask>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/async/async.h"
#include "core/platform/json_file_preferences_store.h"
#include "core/platform/platform_info.h"
#include "core/platform/preferences_store.h"

namespace kestova::test {

// Platform info with settable answers; `failing` makes every package query throw.
class FakePlatformInfo : public PlatformInfo {
public:
    QString version = QStringLiteral("5.5.5");
    QString build = QStringLiteral("203");
    QString package = QStringLiteral("app.kestova.vps");
    QStringList locales{QStringLiteral("en-US")};
    bool failing = false;

    QString appVersion() const override { return check(version); }
    QString buildNumber() const override { return check(build); }
    QString packageName() const override { return check(package); }
    QString osName() const override { return QStringLiteral("testos"); }
    QString osVersion() const override { return QStringLiteral("1"); }
    QStringList preferredLocales() const override { return locales; }
    QString temporaryDirectory() const override { return QStringLiteral("/tmp"); }

private:
    QString check(const QString& value) const {
        if (failing) throw std::runtime_error("platform query failed");
        return value;
    }
};

// Installs a fake platform info and a preferences file in a fresh temporary folder for the
// lifetime of the object, and restores the defaults afterwards.
class TestEnvironment {
public:
    TestEnvironment() : platform(std::make_shared<FakePlatformInfo>()) {
        setPlatformInfo(platform);
        reopenStore();
    }
    ~TestEnvironment() {
        setPreferencesStore(nullptr);
        setPlatformInfo(nullptr);
    }
    QString preferencesPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // A new store over the same file, as a new process would open it.
    std::shared_ptr<JsonFilePreferencesStore> reopenStore() {
        store = std::make_shared<JsonFilePreferencesStore>(preferencesPath());
        setPreferencesStore(store);
        return store;
    }

    QTemporaryDir dir;
    std::shared_ptr<FakePlatformInfo> platform;
    std::shared_ptr<JsonFilePreferencesStore> store;
};

// A store that answers every read after a delay (or fails), over an in-memory map.
class SlowPreferencesStore : public PreferencesStore {
public:
    std::chrono::milliseconds delay{0};
    bool failReads = false;
    QHash<QString, QVariant> values;

    QCoro::Task<std::optional<QString>> getString(QString key) override {
        co_await wait();
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key).toString();
    }
    QCoro::Task<std::optional<bool>> getBool(QString key) override {
        co_await wait();
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key).toBool();
    }
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override {
        co_await wait();
        if (!values.contains(key)) co_return std::nullopt;
        co_return values.value(key).toStringList();
    }
    QCoro::Task<> setString(QString key, QString value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> setBool(QString key, bool value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> setStringList(QString key, QStringList value) override {
        values.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override {
        values.remove(key);
        co_return;
    }

    // Reads that are still waiting out the delay.
    int pendingReads() const { return m_pendingReads; }

private:
    QCoro::Task<> wait() {
        if (delay.count() > 0) {
            ++m_pendingReads;
            co_await async::sleep(delay);
            --m_pendingReads;
        }
        if (failReads) throw std::runtime_error("store read failed");
    }

    int m_pendingReads = 0;
};

}  // namespace kestova::test
