/*
 * Tests JsonFilePreferencesStore, which keeps string, string-list and bool keys in one JSON object
 * file. Reads are answered from memory. Changes are queued and written in order under the lock
 * file "<path>.lock", and each write first takes in what other writers put in the file, so two
 * stores, or two processes, keep each other's keys. Damaged, non-object, unreadable or unopenable
 * files read as empty and are logged; readable damage is copied aside, keeping three copies.
 * Destroying a store writes what is queued and releases pending tasks, and one test reruns this
 * binary as a second writer.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "core/log/app_log_buffer.h"
#include "core/platform/json_file_preferences_store.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Each of the two processes writes this many keys, one write each, so their locked writes
// interleave.
constexpr int keysPerWriter = 40;
// Carries the file path to the child; the child test skips when it is unset.
constexpr const char* childPathVariable = "KESTOVA_TEST_PREFS_CHILD_FILE";

// A missing file, bad JSON or a non-object all give an empty object, so "no file" and "empty
// object" look the same here.
QJsonObject fileContents(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Writes the bytes as they are, replacing the file without going through any store.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Substring search over the buffered messages; SetUp clears the buffer so only this test's entries
// match.
bool logged(const QString& text) {
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.contains(text)) return true;
    }
    return false;
}

class PreferencesStoreTest : public ::testing::Test {
protected:
    void SetUp() override { AppLogBuffer::instance().clear(); }
    QString path() const { return dir.filePath(QStringLiteral("preferences.json")); }
    // Sorted by name; KeepsTheThreeNewestDamagedCopies expects this order to follow the order the
    // copies were made.
    QStringList damagedCopies() const {
        return QDir(dir.path())
            .entryList({QStringLiteral("preferences.json.damaged-*")}, QDir::Files, QDir::Name);
    }
    // Each test gets a fresh directory that is removed afterwards.
    QTemporaryDir dir;
};

TEST_F(PreferencesStoreTest, TwoStoresOnOneFileKeepEachOthersKeys) {
    JsonFilePreferencesStore first(path());
    JsonFilePreferencesStore second(path());
    // Both have read the (empty) file before either writes.
    EXPECT_EQ(runTask(first.getString("routing")), std::nullopt);
    EXPECT_EQ(runTask(second.getString("subscription")), std::nullopt);

    // Both stores loaded the empty file. If a write did not first take in the file, these writes
    // would erase each other's keys.
    runTask(first.setString("subscription", "{\"servers\":[]}"));
    runTask(second.setStringList("routing", {"ads"}));
    runTask(first.setBool("ipv6", true));
    runTask(second.remove("nothing"));

    const QJsonObject onDisk = fileContents(path());
    EXPECT_EQ(onDisk.value("subscription").toString(), "{\"servers\":[]}");
    EXPECT_EQ(onDisk.value("routing").toArray().size(), 1);
    EXPECT_TRUE(onDisk.value("ipv6").toBool());
    // A store that writes also takes in what the other one wrote.
    EXPECT_EQ(runTask(second.getString("subscription")), "{\"servers\":[]}");
    EXPECT_EQ(runTask(first.getStringList("routing")), QStringList{"ads"});
}

// Each write reuses the text of the members it did not change; a member another writer changed
// meanwhile is taken from the file, and the file keeps the standard indented layout.
TEST_F(PreferencesStoreTest, UnchangedMembersAreReusedUntilAnotherWriterChangesThem) {
    JsonFilePreferencesStore first(path());
    JsonFilePreferencesStore second(path());
    // A 200000-character value, so reusing a member's text instead of serialising it again is
    // worth checking.
    const QString large(200000, u'x');
    runTask(first.setString("catalog", large));
    runTask(first.setStringList("list", {"a", "b"}));
    // The next write by first must take "catalog" from the file, not reuse its own text for the
    // large value.
    runTask(second.setString("catalog", "from the second"));
    runTask(first.setBool("flag", true));
    runTask(first.setString("name", "a \"quoted\" é"));

    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QJsonObject expected;
    expected.insert("catalog", "from the second");
    expected.insert("list", QJsonArray{"a", "b"});
    expected.insert("flag", true);
    expected.insert("name", "a \"quoted\" é");
    // Compared byte for byte with Qt's indented output, which lists keys in QJsonObject's sorted
    // order.
    EXPECT_EQ(bytes, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    EXPECT_EQ(runTask(first.getString("catalog")), "from the second");

    runTask(first.remove("list"));
    runTask(first.remove("flag"));
    runTask(first.remove("name"));
    runTask(first.remove("catalog"));
    // Removing every key leaves an empty object, which fileContents also returns for a missing
    // file.
    EXPECT_TRUE(fileContents(path()).isEmpty());
}

// A file this store wrote is not parsed again while it is unchanged; a change by another writer
// is taken in even when it keeps the file's size, and JSON of other kinds stays as it was.
TEST_F(PreferencesStoreTest, ChangesByAnotherWriterAreTakenInWhateverTheirSize) {
    JsonFilePreferencesStore store(path());
    runTask(store.setString("catalog", "aaaa"));
    runTask(store.setString("choice", "x"));
    // Changes the file behind the store's back by replacing bytes.
    const auto edit = [this](const QByteArray& from, const QByteArray& to) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        writeFile(path(), file.readAll().replace(from, to));
    };
    // A same-size edit, so detecting outside changes cannot rest on the file size.
    edit("aaaa", "bbbb");                                    // the same size
    // Reads come from memory; the edit is taken in only by the next write.
    EXPECT_EQ(runTask(store.getString("catalog")), "aaaa");  // not read until the next write
    runTask(store.setString("choice", "y"));
    EXPECT_EQ(runTask(store.getString("catalog")), "bbbb");
    EXPECT_EQ(runTask(store.getString("choice")), "y");

    // Inserts a number and a mixed array before the closing brace of the indented layout, neither
    // of which any getter here accepts.
    edit("\n}\n", ",\n    \"count\": 5,\n    \"mixed\": [\"a\", 1]\n}\n");
    runTask(store.setString("choice", "z"));
    // Read as the wrong kind: absent, with a warning; kept in the file as they were.
    EXPECT_EQ(runTask(store.getString("count")), std::nullopt);
    EXPECT_EQ(runTask(store.getStringList("mixed")), std::nullopt);
    EXPECT_TRUE(logged("Stored value has an unexpected type"));
    const QJsonObject onDisk = fileContents(path());
    EXPECT_EQ(onDisk.value("count"), QJsonValue(5));
    EXPECT_EQ(onDisk.value("mixed"), (QJsonArray{"a", 1}));
    EXPECT_EQ(onDisk.value("catalog"), QJsonValue("bbbb"));
}

// The second process of SecondProcessKeepsItsKeys: writes its keys one after another.
TEST(PreferencesStoreChild, WritesItsKeys) {
    const QString file = qEnvironmentVariable(childPathVariable);
    if (file.isEmpty()) GTEST_SKIP() << "started by SecondProcessKeepsItsKeys only";
    JsonFilePreferencesStore store(file);
    // One write per key, so each key takes the lock on its own and can alternate with the parent.
    for (int i = 0; i < keysPerWriter; ++i) {
        runTask(store.setString(QStringLiteral("child-%1").arg(i), QString::number(i)));
    }
}

TEST_F(PreferencesStoreTest, SecondProcessKeepsItsKeys) {
    JsonFilePreferencesStore store(path());
    runTask(store.setString("before", "1"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(childPathVariable, path());
    child.setProcessEnvironment(environment);
    // The child's stderr goes to this process; its stdout is kept and printed if it fails.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs this same test binary, limited to the child test by filter.
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=PreferencesStoreChild.WritesItsKeys"});
    ASSERT_TRUE(child.waitForStarted());
    // This process writes its own keys while the child writes.
    for (int i = 0; i < keysPerWriter; ++i) {
        runTask(store.setString(QStringLiteral("parent-%1").arg(i), QString::number(i)));
    }
    // The writes above run the event loop, which may already have seen the child end.
    if (child.state() != QProcess::NotRunning) {
        // Limits the wait for the child to 60 seconds.
        ASSERT_TRUE(child.waitForFinished(60000));
    }
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(child.exitCode(), 0) << child.readAllStandardOutput().toStdString();
    // Written after the child has ended, so this store takes in all of the child's keys before the
    // file is checked.
    runTask(store.setString("after", "1"));

    const QJsonObject onDisk = fileContents(path());
    EXPECT_TRUE(onDisk.contains("before"));
    EXPECT_TRUE(onDisk.contains("after"));
    for (int i = 0; i < keysPerWriter; ++i) {
        EXPECT_EQ(onDisk.value(QStringLiteral("parent-%1").arg(i)).toString(), QString::number(i));
        EXPECT_EQ(onDisk.value(QStringLiteral("child-%1").arg(i)).toString(), QString::number(i));
    }
}

TEST_F(PreferencesStoreTest, ChangesLandInOrderAndClosingWritesWhatWaits) {
    std::vector<QCoro::Task<>> writes;
    {
        JsonFilePreferencesStore store(path());
        // Nothing is awaited. i % 5 spreads the list writes over five keys: list-3 is last set at
        // i = 198 to "198", and list-4 at i = 199, then removed.
        for (int i = 0; i < 200; ++i) {
            writes.push_back(store.setString("counter", QString::number(i)));
            writes.push_back(
                store.setStringList(QStringLiteral("list-%1").arg(i % 5), {QString::number(i)}));
        }
        writes.push_back(store.remove("list-4"));
        writes.push_back(store.setBool("last", true));
        // Reads see the changes at once, before the file does.
        EXPECT_EQ(runTask(store.getString("counter")), "199");
        EXPECT_EQ(runTask(store.getStringList("list-4")), std::nullopt);
        writes.push_back(store.setString("unawaited", "kept"));
    }  // closing the store writes what is still waiting
    const QJsonObject onDisk = fileContents(path());
    EXPECT_EQ(onDisk.value("counter").toString(), "199");
    EXPECT_EQ(onDisk.value("list-3").toArray().first().toString(), "198");
    EXPECT_FALSE(onDisk.contains("list-4"));
    EXPECT_TRUE(onDisk.value("last").toBool());
    EXPECT_EQ(onDisk.value("unawaited").toString(), "kept");
    // Their writers are released with the outcome instead of waiting for good.
    for (auto& write : writes) EXPECT_NO_THROW(runTask(std::move(write), 5s));
}

// Closed before its first load was taken in: the waiting write still lands and finishes, the
// waiting read finishes with nothing.
TEST_F(PreferencesStoreTest, ClosingBeforeTheFirstLoadReleasesReadsAndWrites) {
    // The file already holds a key before the store is created.
    writeFile(path(), R"({"kept": "yes"})");
    QCoro::Task<std::optional<QString>> reading;
    QCoro::Task<> writing;
    {
        JsonFilePreferencesStore store(path());
        // Both tasks are started but not awaited, and the store is destroyed before its first load
        // is taken in.
        reading = store.getString("kept");
        writing = store.setString("added", "1");
    }
    EXPECT_EQ(runTask(std::move(reading), 5s), std::nullopt);
    EXPECT_NO_THROW(runTask(std::move(writing), 5s));
    const QJsonObject onDisk = fileContents(path());
    // The queued write took in the file, so the existing key survives alongside the new one.
    EXPECT_EQ(onDisk.value("kept").toString(), "yes");
    EXPECT_EQ(onDisk.value("added").toString(), "1");
}

TEST_F(PreferencesStoreTest, WriteFailsWhileAnotherWriterHoldsTheLock) {
    // lockWait bounds how long a write waits for the lock before failing.
    JsonFilePreferencesStore store(path(), {.lockWait = 50ms});
    runTask(store.setString("key", "old"));
    QLockFile other(path() + ".lock");
    // Takes the lock at once, as another process would.
    ASSERT_TRUE(other.tryLock(0));
    try {
        runTask(store.setString("key", "new"));
        ADD_FAILURE() << "the write did not fail";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "the preferences file is locked by another process");
    }
    // The store keeps what the file holds.
    EXPECT_EQ(runTask(store.getString("key")), "old");
    other.unlock();
    // Once the lock is free, the same write succeeds.
    runTask(store.setString("key", "new"));
    EXPECT_EQ(fileContents(path()).value("key").toString(), "new");
}

struct DamageCase {
    // Used as the test name, with spaces turned into underscores.
    const char* name;
    // Prepares the damage at the preferences path; false when it cannot be made here.
    std::function<bool(const QString& path)> damage;
    // Whether one damaged-* copy of the old content is expected.
    bool copyKept;
    const char* loggedCause;   // named in the log on the first write
    const char* writeFailure;  // empty when the write goes ahead
};

void PrintTo(const DamageCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFileTest : public PreferencesStoreTest,
                        public ::testing::WithParamInterface<DamageCase> {};

// Two writes per case: both must fail with the same message, or both must go ahead. The second
// shows the damage neither returns nor is copied again.
TEST_P(DamagedFileTest, LaterWritesGoAheadOrNameTheRealCause) {
    const DamageCase& c = GetParam();
    if (!c.damage(path())) GTEST_SKIP() << "the damage cannot be made by this user";
    JsonFilePreferencesStore store(path());
    // The damaged file reads as empty rather than failing.
    EXPECT_EQ(runTask(store.getString("key")), std::nullopt);
    for (const char* value : {"first", "second"}) {
        // An empty writeFailure means the writes must succeed.
        if (*c.writeFailure != '\0') {
            try {
                runTask(store.setString("key", value));
                ADD_FAILURE() << "the write did not fail";
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), c.writeFailure);
            }
        } else {
            runTask(store.setString("key", value));
            EXPECT_EQ(fileContents(path()).value("key").toString(), value);
        }
    }
    EXPECT_TRUE(logged(c.loggedCause)) << c.loggedCause;
    const QStringList copies = damagedCopies();
    // After two writes there is still at most one copy, so the damage is copied once.
    ASSERT_EQ(copies.size(), c.copyKept ? 1 : 0);
    if (c.copyKept) {
        // The kept copy must have no group or other read or write permission.
        EXPECT_EQ(QFile::permissions(dir.filePath(copies.first())) &
                      (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                       QFileDevice::WriteOther),
                  QFileDevice::Permissions());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedFileTest,
    ::testing::Values(
        DamageCase{"truncated JSON",
                   [](const QString& path) {
                       writeFile(path, "{\"subscription_json\": \"trunc");
                       return true;
                   },
                   true, "Damaged preferences file kept as", ""},
        DamageCase{"not an object",
                   [](const QString& path) {
                       // Valid JSON whose top level is an array, not an object.
                       writeFile(path, "[1, 2]");
                       return true;
                   },
                   true, "not a JSON object", ""},
        DamageCase{"unreadable file",
                   [](const QString& path) {
                       writeFile(path, "{}");
                       // With every permission bit cleared, the owner cannot read the file either.
                       QFile::setPermissions(path, QFileDevice::Permissions());
                       return geteuid() != 0;  // root reads it anyway
                   },
                   false, "Permission denied", ""},
        DamageCase{"unopenable file",
                   [](const QString& path) {
                       // A socket left behind where the file was: nobody can open it.
                       const QByteArray name = QFile::encodeName(path);
                       // Zero-initialised, so the copied path stays null-terminated when it fits.
                       sockaddr_un address{};
                       address.sun_family = AF_UNIX;
                       // Skips when the path leaves no room for the terminating zero in sun_path.
                       if (name.size() >= static_cast<qsizetype>(sizeof(address.sun_path)))
                           return false;
                       std::copy(name.begin(), name.end(), address.sun_path);
                       const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                       const bool bound =
                           ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
                       ::close(fd);
                       // bind creates the socket's file entry, which stays after the descriptor is
                       // closed.
                       return bound;
                   },
                   false, "No such device or address", ""},
        DamageCase{"path is a folder", [](const QString& path) { return QDir().mkpath(path); },
                   false, "directory",
                   "cannot write the preferences file: Filename refers to a directory"}),
    [](const auto& testInfo) {
        // gtest parameter names allow no spaces, so they are replaced with underscores.
        QString name = QString::fromLatin1(testInfo.param.name);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

TEST_F(PreferencesStoreTest, KeepsTheThreeNewestDamagedCopies) {
    // Each round writes fresh damage and a new store whose first write moves it aside. The store
    // is destroyed at the end of the round, before the next damage is written.
    for (int round = 0; round < 5; ++round) {
        writeFile(path(), QByteArray("damaged ") + QByteArray::number(round));
        JsonFilePreferencesStore store(path());
        runTask(store.setString("round", QString::number(round)));
    }
    const QStringList copies = damagedCopies();
    ASSERT_EQ(copies.size(), 3);
    QStringList contents;
    for (const QString& name : copies) {
        QFile copy(dir.filePath(name));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        contents.append(QString::fromLatin1(copy.readAll()));
    }
    // Five copies were made but only the three newest remain: rounds 2, 3 and 4, in name order.
    EXPECT_EQ(contents, (QStringList{"damaged 2", "damaged 3", "damaged 4"}));
}

}  // namespace
}  // namespace kestova
