/*
 * Tests three parts of the log code. classifyLogMessage maps a leading bracketed tag to a source
 * and strips it. AppLogBuffer is a process-wide singleton that keeps recent entries within a count
 * and an age limit, counts changes, formats plain text, records app starts and calls a replaceable
 * native-log clearer. The escaping of line breaks and control characters is checked as applied by
 * logger() and by the buffer. Buffer tests install a clock that returns the fixture's now field,
 * so time moves only when a test changes it.
 */
#include <gtest/gtest.h>

#include "core/log/app_log_buffer.h"
#include "core/log/log_service.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

namespace kestova {
namespace {

// input is the raw text; source and stored are the expected source and the message left after
// classification.
struct ClassificationCase {
    const char* input;
    AppLogSource source;
    const char* stored;
};
// Lets gtest name a failing case by its input text instead of its bytes.
void PrintTo(const ClassificationCase& c, std::ostream* os) {
    *os << c.input;
}

class Classification : public ::testing::TestWithParam<ClassificationCase> {};

TEST_P(Classification, SplitsTheFirstTag) {
    const auto& c = GetParam();
    const ClassifiedMessage result = classifyLogMessage(QString::fromUtf8(c.input));
    EXPECT_EQ(result.source, c.source);
    EXPECT_EQ(result.message, QString::fromUtf8(c.stored));
}

// Only the first tag is stripped, and a tag with nothing after it is kept whole but still sets the
// source. Tags match case-sensitively, so "[tunnel]" gives app yet is still stripped. Text with no
// closing bracket or no leading tag stays as it is, and spaces and tabs after a tag are dropped.
INSTANTIATE_TEST_SUITE_P(
    Log, Classification,
    ::testing::Values(
        ClassificationCase{"[Tunnel] tunnel started", AppLogSource::connection, "tunnel started"},
        ClassificationCase{"[Tunnel Desktop] [VPN] sc start failed: x", AppLogSource::connection,
                           "[VPN] sc start failed: x"},
        ClassificationCase{"[DI] Dependencies initialized", AppLogSource::app,
                           "Dependencies initialized"},
        ClassificationCase{"[Deeplink]", AppLogSource::app, "[Deeplink]"},
        ClassificationCase{"[Tunnel]", AppLogSource::connection, "[Tunnel]"},
        ClassificationCase{"[Connectivity] ok", AppLogSource::connection, "ok"},
        ClassificationCase{"[tunnel] lower", AppLogSource::app, "lower"},
        ClassificationCase{"[no closing bracket", AppLogSource::app, "[no closing bracket"},
        ClassificationCase{"plain text [x]", AppLogSource::app, "plain text [x]"},
        ClassificationCase{"[Tunnel]   \t spaced", AppLogSource::connection, "spaced"}));

class LogBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed clock value; the tests use only its time of day.
        now = QDateTime(QDate(2026, 12, 14), QTime(14, 3, 27));
        // The lambda captures this fixture. TearDown removes it so the singleton never calls into
        // a destroyed fixture.
        buffer().setClock([this] { return now; });
        // The buffer is a singleton that outlives each test, so entries from earlier tests are
        // cleared first.
        buffer().clear();
    }
    void TearDown() override { buffer().setClock(nullptr); }
    static AppLogBuffer& buffer() { return AppLogBuffer::instance(); }
    QDateTime now;
};

TEST_F(LogBufferTest, KeepsTheNewest2000Entries) {
    // 2001 records into a 2000-entry buffer drop only the first, "0", leaving "1" to "2000".
    for (int i = 0; i < 2001; ++i) buffer().record(AppLogLevel::info, QString::number(i));
    ASSERT_EQ(buffer().length(), 2000);
    EXPECT_EQ(buffer().snapshot().front().message, QStringLiteral("1"));
    EXPECT_EQ(buffer().snapshot().back().message, QStringLiteral("2000"));
}

// Age limit of two hours, counted inclusively and applied only when recording. Trace: "old" is at
// t and the cut-off entry at t+2h, so both stay. At t+2h+1s nothing is recorded, so both still
// stay. Recording "new" then evicts "old", now 2h+1s old, leaving two entries.
TEST_F(LogBufferTest, EvictsOldEntriesOnlyWhenOneIsAdded) {
    buffer().record(AppLogLevel::info, QStringLiteral("old"));
    now = now.addSecs(2 * 3600);
    buffer().record(AppLogLevel::info, QStringLiteral("at the cut-off"));
    EXPECT_EQ(buffer().length(), 2);  // exactly two hours old stays
    now = now.addSecs(1);
    EXPECT_EQ(buffer().length(), 2);  // nothing added, nothing evicted
    buffer().record(AppLogLevel::info, QStringLiteral("new"));
    ASSERT_EQ(buffer().length(), 2);
    EXPECT_EQ(buffer().snapshot().front().message, QStringLiteral("at the cut-off"));
}

TEST_F(LogBufferTest, CounterMovesOnEveryAdditionAndClearing) {
    std::vector<qint64> seen;
    // The changed signal carries the new counter value. Here one record and two clears give
    // start+1, start+2 and start+3.
    auto connection =
        QObject::connect(&buffer(), &AppLogBuffer::changed, [&](qint64 c) { seen.push_back(c); });
    const qint64 start = buffer().changeCounter();
    buffer().record(AppLogLevel::info, QStringLiteral("a"));
    buffer().clear();
    buffer().clear();  // clearing an empty buffer still notifies
    QObject::disconnect(connection);
    EXPECT_EQ(seen, (std::vector<qint64>{start + 1, start + 2, start + 3}));
    EXPECT_EQ(buffer().length(), 0);
}

TEST_F(LogBufferTest, PlainTextForms) {
    // warning(message, error) joins its parts with " — ". With no tag, the source is app.
    logger().warning(QStringLiteral("Prefs preload failed; falling back to defaults"),
                     QStringLiteral("boom"));
    buffer().record(AppLogLevel::info, QStringLiteral("[Tunnel] Disconnecting tunnel"));
    // Entries already recorded keep their stamp, so later entries show 09:05:07, with hours
    // zero-padded.
    now = QDateTime(QDate(2026, 12, 14), QTime(9, 5, 7));
    buffer().session(QStringLiteral("app start"));
    buffer().record(AppLogLevel::error, QStringLiteral("[Tunnel] x"));
    const auto entries = buffer().snapshot();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(
        entries[0].toPlainText(),
        QStringLiteral(
            "14:03:27  WARNING app        Prefs preload failed; falling back to defaults — boom"));
    EXPECT_EQ(entries[1].toPlainText(),
              QStringLiteral("14:03:27  INFO    connection Disconnecting tunnel"));
    // A session marker prints the time and "—— text ——" with no level or source.
    EXPECT_EQ(entries[2].toPlainText(), QStringLiteral("09:05:07  —— app start ——"));
    EXPECT_TRUE(entries[2].isSessionMarker);
    EXPECT_EQ(entries[2].source, AppLogSource::session);
    EXPECT_EQ(entries[3].toPlainText(), QStringLiteral("09:05:07  ERROR   connection x"));
    // The level is left-justified in 7 columns and the source in 10, each followed by a space. A
    // non-marker entry with source session formats like any other line.
    AppLogEntry sessionSourced{now, AppLogLevel::debug, AppLogSource::session, QStringLiteral("m"),
                               false};
    EXPECT_EQ(sessionSourced.toPlainText(), QStringLiteral("09:05:07  DEBUG   session    m"));
}

TEST_F(LogBufferTest, RecordAppStartAddsMarkerAndLaunchLine) {
    // Built inside the test so the app-start record has a platform to read version details from.
    test::TestEnvironment env;
    test::runTask(buffer().recordAppStart());
    auto entries = buffer().snapshot();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].toPlainText(), QStringLiteral("14:03:27  —— app start ——"));
    EXPECT_EQ(entries[1].message,
              QStringLiteral("Kestova VPS 5.5.5+203 (app.kestova.vps) launched"));

    buffer().clear();
    // With platform calls failing, recordAppStart completes with only the marker instead of
    // throwing.
    env.platform->failing = true;
    test::runTask(buffer().recordAppStart());
    entries = buffer().snapshot();
    ASSERT_EQ(entries.size(), 1u);  // the version line is dropped silently
    EXPECT_TRUE(entries[0].isSessionMarker);
}

TEST_F(LogBufferTest, ClearNativeLogsUsesTheInstalledClearerAndNeverFails) {
    // With no clearer installed, the call completes without doing anything.
    EXPECT_NO_THROW(test::runTask(buffer().clearNativeLogs()));  // nothing installed yet

    int calls = 0;
    buffer().setNativeJournalClearer([&calls]() -> QCoro::Task<> {
        ++calls;
        throw std::runtime_error("no native channel");
        co_return;
    });
    EXPECT_NO_THROW(test::runTask(buffer().clearNativeLogs()));
    EXPECT_EQ(calls, 1);
    // Resets the clearer, because the lambda captures the local calls and the singleton would
    // otherwise keep it after this test.
    buffer().setNativeJournalClearer({});
}

// Whatever a message or an error quotes, each entry stays one line in the buffer, in its plain
// text and on the console, and the quoted text is still readable there.
TEST_F(LogBufferTest, EveryEntryIsOneLine) {
    // Static because the handler must be a captureless lambda to convert to QtMessageHandler, so
    // it can reach only statics.
    static QStringList console;
    console.clear();
    // The previous handler is restored below so later output goes back to its usual destination.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { console << text; });
    const QString forged = QStringLiteral("x\nerror: made up\r\n\u2028\u0085\u001b[2J\tend");
    const QString escaped = QStringLiteral("x\\nerror: made up\\r\\n\\u2028\\x85\\x1B[2J\\tend");
    // The "[Links] " tag is stripped before escaping, leaving "flow ".
    logger().info(QStringLiteral("[Links] flow ") + forged);
    // The stored message is the first two parts joined by " — ".
    logger().warning(forged, forged, forged);
    logger().errorLocal(QStringLiteral("failed"), forged);
    logger().session(forged);
    // Recording straight into the buffer also escapes the text, but it prints nothing. That is why
    // the console gets 4 lines while the buffer holds 5 entries.
    buffer().record(AppLogLevel::info, forged);
    qInstallMessageHandler(previous);

    const std::vector<AppLogEntry> entries = buffer().snapshot();
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].message, QStringLiteral("flow ") + escaped);
    EXPECT_EQ(entries[1].message, escaped + QStringLiteral(" — ") + escaped);
    EXPECT_EQ(entries[2].message, QStringLiteral("failed — ") + escaped);
    EXPECT_EQ(entries[3].message, escaped);
    EXPECT_EQ(entries[4].message, escaped);
    for (const AppLogEntry& entry : entries) {
        EXPECT_FALSE(entry.toPlainText().contains(u'\n')) << entry.toPlainText().toStdString();
        EXPECT_FALSE(entry.toPlainText().contains(u'\r'));
    }
    ASSERT_EQ(console.size(), 4);
    for (const QString& line : console) {
        EXPECT_FALSE(line.contains(u'\n') || line.contains(u'\r') || line.contains(QChar(0x2028)))
            << line.toStdString();
        EXPECT_TRUE(line.contains(escaped)) << line.toStdString();
    }
    // Text without control characters is kept as it is, other scripts and backslashes included.
    const QString plain = QStringLiteral("C:\\Users\\Тест — ok");
    EXPECT_EQ(escapeLineBreaks(plain), plain);
}

}  // namespace
}  // namespace kestova
