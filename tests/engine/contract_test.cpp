/*
 * Pins down the text formats and runtime lookups the desktop tunnel layer exposes: status and
 * exception strings, enum names, the writable data folder and its permissions, the bundled
 * resources folder, and how CoreVersion parses, remembers and logs. Filesystem tests set
 * environment variables through ScopedEnv so each one restores what it changed, and they work
 * inside QTemporaryDir roots. Asynchronous getters are driven to completion with runTask. The
 * CoreVersion tests clear the shared AppLogBuffer and then read its snapshot, so they assume
 * nothing else logs between the clear and the check.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/log/app_log_buffer.h"
#include "engine/engine_test_util.h"
#include "support/run_task.h"
#include "tunnel/desktop_tunnel_exception.h"
#include "tunnel/desktop_tunnel_status.h"
#include "tunnel_desktop/core_version.h"
#include "tunnel_desktop/runtime_dirs.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Both canned statuses print a zero duration and zero counters; only the state name differs
// between them.
TEST(DesktopTunnelStatusText, TheTwoReportedValuesReadAsTheLogWritesThem) {
    EXPECT_EQ(DesktopTunnelStatus::disconnectedStatus().toString(),
              "DesktopTunnelStatus(duration: 0:00:00.000000, state: "
              "DesktopConnectionState.disconnected, download: 0, upload: 0, totalDownload: 0, "
              "totalUpload: 0)");
    EXPECT_EQ(DesktopTunnelStatus::connectedStatus().toString(),
              "DesktopTunnelStatus(duration: 0:00:00.000000, state: "
              "DesktopConnectionState.connected, download: 0, upload: 0, totalDownload: 0, "
              "totalUpload: 0)");
}

// Hours are not zero-padded and may pass 24, and a negative duration keeps its sign in front, so
// -1500 ms prints as -0:00:01.500000.
TEST(DesktopTunnelStatusText, DurationsKeepHoursUnpaddedAndSixDigitsOfMicroseconds) {
    EXPECT_EQ(durationText(1h + 2min + 3s + 4us), "1:02:03.000004");
    EXPECT_EQ(durationText(30h + 59min + 59s + 999999us), "30:59:59.999999");
    EXPECT_EQ(durationText(-1500ms), "-0:00:01.500000");

    // A default status is disconnected with zeros, so setting three fields shows each one printed
    // independently, negative totals included, with 61 s rolling over to 0:01:01.
    DesktopTunnelStatus status;
    status.duration = 61s;
    status.download = 5;
    status.totalUpload = -7;
    EXPECT_EQ(status.toString(),
              "DesktopTunnelStatus(duration: 0:01:01.000000, state: "
              "DesktopConnectionState.disconnected, download: 5, upload: 0, totalDownload: 0, "
              "totalUpload: -7)");
}

struct ExceptionCase {
    const char* name;
    DesktopTunnelFailure failure;
    // Optional so rows can tell an absent detail from an empty one; both are expected to print the
    // same.
    std::optional<QString> detail;
    QString text;
};
void PrintTo(const ExceptionCase& c, std::ostream* os) {
    *os << c.name;
}

class DesktopTunnelExceptionText : public testing::TestWithParam<ExceptionCase> {};

// The detail follows the bare failure name after a single newline and is kept as given even when
// it spans lines. what() returns the same text as UTF-8.
TEST_P(DesktopTunnelExceptionText, PrintsTheBareNameAndADetailOnlyWhenThereIsOne) {
    const ExceptionCase& c = GetParam();
    const DesktopTunnelException error(c.failure, c.detail);
    EXPECT_EQ(error.toString(), c.text);
    EXPECT_EQ(QString::fromUtf8(error.what()), c.text);
    EXPECT_EQ(error.failure(), c.failure);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopTunnelExceptionText,
    testing::Values(ExceptionCase{"no_detail", DesktopTunnelFailure::serviceNotInstalled,
                                  std::nullopt, "DesktopTunnelException(serviceNotInstalled)"},
                    ExceptionCase{"empty_detail", DesktopTunnelFailure::serviceNotInstalled,
                                  QString(), "DesktopTunnelException(serviceNotInstalled)"},
                    ExceptionCase{
                        "detail", DesktopTunnelFailure::xrayNotReady,
                        QStringLiteral("SOCKS 127.0.0.1:10808 not ready"),
                        "DesktopTunnelException(xrayNotReady)\nSOCKS 127.0.0.1:10808 not ready"},
                    ExceptionCase{"multi_line_detail", DesktopTunnelFailure::serviceExited,
                                  QStringLiteral("line 1\nline 2"),
                                  "DesktopTunnelException(serviceExited)\nline 1\nline 2"}),
    test::CaseName());

// Enum names print as the type name, a dot and the value name, the same form used inside the
// status text.
TEST(DesktopTunnelFailureText, IsTypeDotName) {
    EXPECT_EQ(toString(DesktopTunnelFailure::serviceStartFailed),
              "DesktopTunnelFailure.serviceStartFailed");
    EXPECT_EQ(toString(DesktopConnectionState::connected), "DesktopConnectionState.connected");
}

// An absent or empty root falls back to the default ProgramData folder. A given root gets the
// application folder appended after a backslash.
TEST(RuntimeDirs, WindowsWritableDirFollowsProgramDataWithTheDefaultWhenUnset) {
    EXPECT_EQ(windowsWritableDirFor(std::nullopt), "C:\\ProgramData\\Kestova VPS");
    EXPECT_EQ(windowsWritableDirFor(QString()), "C:\\ProgramData\\Kestova VPS");
    EXPECT_EQ(windowsWritableDirFor(QStringLiteral("D:\\Shared")), "D:\\Shared\\Kestova VPS");
}

#ifndef Q_OS_WIN
// Owner, group and other bits of a folder.
QFile::Permissions modeOf(const QString& path) {
    // Masks out the ReadUser, WriteUser and ExeUser flags Qt also reports for the current user, so
    // comparisons see only the nine owner, group and other bits.
    const auto all = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                     QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther |
                     QFile::ExeOther;
    return QFileInfo(path).permissions() & all;
}
// Mode 0700, the result expected for every folder the data-dir lookup prepares.
const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Restores an environment variable when the test ends.
class ScopedEnv {
public:
    // Records whether the variable existed and its old value before overwriting it, so the
    // destructor can tell an unset variable from an empty one.
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again rather than being left set to an empty
        // value.
        if (m_had) {
            qputenv(m_name, m_old);
        } else {
            qunsetenv(m_name);
        }
    }

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// On this platform windowsWritableDir follows KESTOVA_DATA_DIR. The test expects it to return that
// exact path, create the missing intermediate folders and leave the leaf owner-only.
TEST(RuntimeDirs, LinuxWritableDirIsCreatedPrivateWithItsParents) {
    QTemporaryDir root;
    const QString wanted = root.path() + QStringLiteral("/deep/er/Kestova VPS");
    ScopedEnv env("KESTOVA_DATA_DIR", wanted.toUtf8());

    EXPECT_EQ(windowsWritableDir(), wanted);
    const QFileInfo info(wanted);
    ASSERT_TRUE(info.isDir());
    EXPECT_EQ(modeOf(wanted), ownerOnly);
}

TEST(RuntimeDirs, LinuxWritableDirThatOthersCouldReadIsClosed) {
    QTemporaryDir root;
    const QString wanted = root.path() + QStringLiteral("/Kestova VPS");
    QDir().mkpath(wanted);
    // Starts at mode 0755, readable and enterable by group and others, to show that an existing
    // folder is narrowed to 0700 and not only a new one.
    QFile::setPermissions(wanted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::ExeOther);
    ScopedEnv env("KESTOVA_DATA_DIR", wanted.toUtf8());

    // The return value is ignored; only the permission change is checked.
    windowsWritableDir();
    EXPECT_EQ(modeOf(wanted), ownerOnly);
}

TEST(RuntimeDirs, ResourcesAreTheExecutablesFolderUnlessOverridden) {
    {
        // An empty override counts as unset, so the answer is the canonical path of the
        // executable's folder.
        ScopedEnv env("KESTOVA_RESOURCES_DIR", "");
        const auto dir = runTask(bundledResourcesDir());
        ASSERT_TRUE(dir);
        EXPECT_EQ(*dir, QFileInfo(QCoreApplication::applicationDirPath()).canonicalFilePath());
    }
    QTemporaryDir other;
    // A non-empty override is answered unchanged, compared as an engaged optional.
    ScopedEnv env("KESTOVA_RESOURCES_DIR", other.path().toUtf8());
    EXPECT_EQ(runTask(bundledResourcesDir()), std::optional<QString>(other.path()));
}
#endif

// Warnings about the core version recorded since the buffer was cleared.
QStringList coreWarnings() {
    // Filters by level and phrase so that unrelated entries in the shared buffer do not change the
    // result.
    QStringList found;
    for (const AppLogEntry& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.level == AppLogLevel::warning && entry.message.contains("core version")) {
            found << entry.message;
        }
    }
    return found;
}

TEST(CoreVersion, TheBuildsVersionTextIsAnswered) {
    // Asked twice to show repeated calls on the shared instance give the same text.
    EXPECT_EQ(runTask(CoreVersion::get()), std::optional<QString>("26.10.29"));
    EXPECT_EQ(runTask(CoreVersion::get()), std::optional<QString>("26.10.29"));
}

TEST(CoreVersion, TheFirstThreeNumberGroupIsFoundAndRemembered) {
    // The first dotted group of three numbers wins, so the two-part 1.8 is skipped and 26.10.29 is
    // taken without its -beta suffix. The remembered answer is kept after the source text changes
    // to 9.9.9.
    QString text = QStringLiteral("Xray v1.8 build 26.10.29-beta (4.5.6)");
    CoreVersion version([&] { return text; });
    EXPECT_EQ(runTask(version.read()), std::optional<QString>("26.10.29"));
    text = QStringLiteral("9.9.9");
    EXPECT_EQ(runTask(version.read()), std::optional<QString>("26.10.29"));
}

TEST(CoreVersion, AnUnreadableTextWarnsOnEveryCallAndIsFoundOnceItChanges) {
    AppLogBuffer::instance().clear();
    // Counts source calls; reaching 2 shows that a failed parse is not remembered, so each read
    // consults the source again and logs its own warning.
    int reads = 0;
    QString text = QStringLiteral("26.10");
    CoreVersion version([&] {
        ++reads;
        return text;
    });
    EXPECT_EQ(runTask(version.read()), std::nullopt);
    EXPECT_EQ(runTask(version.read()), std::nullopt);
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(coreWarnings(), QStringList({"unreadable core version \"26.10\"",
                                           "unreadable core version \"26.10\""}));
    // Non-ASCII digits are not decimal digits here.
    text = QStringLiteral("٢٦.١٠.٢٩");
    EXPECT_EQ(runTask(version.read()), std::nullopt);
    // Once the text becomes parseable, the very next read answers it.
    text = QStringLiteral("1.2.3");
    EXPECT_EQ(runTask(version.read()), std::optional<QString>("1.2.3"));
}

TEST(CoreVersion, AFailingSourceWarnsAndAnswersWhatIsRemembered) {
    AppLogBuffer::instance().clear();
    // The source's exception does not escape read. With nothing remembered, read answers nullopt,
    // and the newest log entry is a warning with a fixed opening phrase whose plain-text form
    // carries the exception's message.
    CoreVersion version([]() -> QString { throw std::runtime_error("no build info"); });
    EXPECT_EQ(runTask(version.read()), std::nullopt);
    const auto entries = AppLogBuffer::instance().snapshot();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, AppLogLevel::warning);
    EXPECT_TRUE(entries.back().message.startsWith("core version unavailable"))
        << entries.back().message.toStdString();
    EXPECT_TRUE(entries.back().toPlainText().contains("no build info"))
        << entries.back().toPlainText().toStdString();
}

}  // namespace
}  // namespace kestova
