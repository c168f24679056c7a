#pragma once

#include <QJsonValue>
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "core/async/async.h"
#include "core/platform/preferences_store.h"

namespace kestova {

// Preferences kept in one JSON object file.
//
// File work runs on a worker thread of the store, so a large file never stalls the UI thread:
// reads wait for the first load; writes change the in-memory values at once and are written in
// the order they were made, several waiting changes in one pass. Each pass takes an advisory
// lock beside the file, reads what is on disk and applies only this store's changes to it, so
// another process (or another store) writing the same file keeps its keys. Every write replaces
// the file atomically (write to a temporary file, then rename). A damaged file is copied aside
// (the three newest copies are kept, owner-only) before a write replaces it.
//
// Values are shared, never copied, between the reads, the changes and the worker, so a small
// value costs no more to read or write beside a large one; a text read twice without a change
// in between is the same shared text, which its readers can tell without comparing it.
//
// All operations are made from the thread that created the store.
class JsonFilePreferencesStore : public PreferencesStore {
public:
    struct Timings {
        // How long a write waits for another writer's lock before it fails.
        std::chrono::milliseconds lockWait{10000};
    };

    explicit JsonFilePreferencesStore(QString path, Timings timings);
    explicit JsonFilePreferencesStore(QString path)
        : JsonFilePreferencesStore(std::move(path), Timings{}) {}
    // Writes what is still waiting before the worker ends; writers still waiting for their
    // change then finish with its outcome, and waiting readers find nothing.
    ~JsonFilePreferencesStore() override;

    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<std::optional<bool>> getBool(QString key) override;
    QCoro::Task<std::optional<QStringList>> getStringList(QString key) override;
    QCoro::Task<> setString(QString key, QString value) override;
    QCoro::Task<> setBool(QString key, bool value) override;
    QCoro::Task<> setStringList(QString key, QStringList value) override;
    QCoro::Task<> remove(QString key) override;
    void flush() override;

    const QString& path() const { return m_path; }

    // How many damaged copies are kept beside the file.
    static constexpr int keptDamagedCopies = 3;

private:
    // A value as this store keeps it. Texts and lists are implicitly shared: a read, a change
    // and a report from the worker pass the same data along (a catalog of megabytes is never
    // copied or decoded again on the UI thread); JSON of any other kind is kept as read.
    using Value = std::variant<QString, bool, QStringList, QJsonValue>;
    using Values = std::map<QString, Value>;
    // One change waiting to be written; no value removes the key.
    struct Change {
        quint64 seq = 0;
        QString key;
        std::optional<Value> value;
    };
    // What a worker pass reports back: the file's contents after it, and which changes it
    // wrote (or failed to write).
    struct Report {
        bool loaded = false;
        Values disk;
        quint64 lastSeq = 0;
        QString error;
        // Made on the worker, logged on the UI thread (the log is not thread-safe).
        std::vector<std::pair<QString, QString>> warnings;
    };
    struct Waiter {
        async::Latch done;
        QString error;
    };
    // A member of the file as the worker knows it: its value and, once written, its text.
    struct Member {
        Value value;
        QByteArray text;
    };
    using Members = std::map<QString, Member>;

    QCoro::Task<std::optional<Value>> value(const QString& key);
    QCoro::Task<> change(QString key, std::optional<Value> value);
    void warnWrongType(const QString& key) const;
    void applyReport(const Report& report);

    // Worker side.
    void work();
    void post(Report report);
    Report load();
    Report write(const std::vector<Change>& changes);
    void keepDamagedCopy(const QString& damage, Report& report);

    const QString m_path;
    const Timings m_timings;

    // UI-thread side: the values as this process sees them (the file plus unwritten changes).
    QObject m_context;
    bool m_loaded = false;
    async::Latch m_loadedLatch;
    Values m_disk;
    Values m_values;
    std::deque<Change> m_unwritten;
    std::map<quint64, std::shared_ptr<Waiter>> m_waiters;
    quint64 m_nextSeq = 1;
    // Expires with the store, for reads that resume after it.
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);

    // Shared with the worker.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::vector<Change> m_queue;
    bool m_busy = true;  // the first load
    bool m_stopping = false;

    // Worker only: the file as last read intact or written, by member, and the memory the file
    // is read into.
    Members m_lastGood;
    QByteArray m_readBuffer;
    std::thread m_worker;
};

}  // namespace kestova
