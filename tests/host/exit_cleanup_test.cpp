// The native exit cleanup with the stand-in service tools and stand-in cores as real processes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include "exit_cleanup.h"
#include "host_test_support.h"
#include "support/qt_printers.h"

namespace kestova::host {
namespace {

using namespace std::chrono_literals;

// Short pauses: the poll bound is a count, so the product's 100 ms only changes the wall time.
ExitCleanupTimings quick() {
    ExitCleanupTimings timings;
    // The never-stopping case polls twenty times, so a 5 ms pause costs it about 100 ms of waiting
    // in total.
    timings.pollPause = 5ms;
    timings.toolLimit = 5000ms;
    timings.coreWait = 2000ms;
    return timings;
}

// Each test gets its own temporary root holding the service folder and an installation folder
// whose cores are the ones the cleanup should end.
class ExitCleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The environment variable links the systemctl found in KESTOVA_FAKES_DIR to this test's
        // service folder, where its state is read and its calls are recorded.
        qputenv("FAKE_SERVICE_DIR", service.folder().toUtf8());
        hostFolder = root.filePath(QStringLiteral("installation"));
        QDir().mkpath(hostFolder);
    }
    // Unset again so a later test in the same process cannot reach this test's deleted folder.
    void TearDown() override { qunsetenv("FAKE_SERVICE_DIR"); }

    // Each test points the cleanup at the systemctl in KESTOVA_FAKES_DIR and a fixed unit name;
    // only the cores folder varies.
    ExitCleanup::Target target(const QString& coresFolder) const {
        ExitCleanup::Target t;
        t.coresFolder = coresFolder;
        t.systemctl = QStringLiteral(KESTOVA_FAKES_DIR "/systemctl");
        t.unit = QStringLiteral("kestova-vpn@test.service");
        return t;
    }

    QTemporaryDir root;
    // Members are built in declaration order, so root already exists when its path is used to
    // build service.
    test::FakeService service{root.filePath(QStringLiteral("service"))};
    QString hostFolder;
};

// One row per service situation: the state to write and how many queries still return it, then
// what the report and the call log should show afterwards.
struct ServiceCase {
    const char* name;
    // Written to the service folder only when present; an absent state is the not-installed case.
    std::optional<int> state;  // none: not installed
    int pendingQueries;
    bool stopRequested;
    std::optional<int> finalState;
    int polls;
};

// Lets gtest name each parameterised run after the case instead of printing its raw bytes.
void PrintTo(const ServiceCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceStop : public ExitCleanupTest, public ::testing::WithParamInterface<ServiceCase> {};

TEST_P(ServiceStop, IsRequestedOnlyForAServiceThatRunsAndPolledWithinTheBound) {
    const ServiceCase& c = GetParam();
    // Nothing is written for the not-installed case, so no state file exists at all.
    if (c.state) service.write(QStringLiteral("state"), QString::number(*c.state));
    service.write(QStringLiteral("pending-queries"), QString::number(c.pendingQueries));

    ExitCleanup cleanup(target(hostFolder), quick());
    const ExitCleanup::Report report = cleanup.run();
    EXPECT_TRUE(report.ran);
    EXPECT_EQ(report.stopRequested, c.stopRequested);
    EXPECT_EQ(report.serviceState, c.finalState);
    EXPECT_EQ(report.servicePolls, c.polls);
    EXPECT_EQ(service.callsStartingWith(QStringLiteral(
                  "systemctl stop --no-block --no-ask-password kestova-vpn@test.service")),
              c.stopRequested ? 1 : 0);
    // One query before deciding, then one per poll; for "running, stops after a while" that is 1 +
    // 4 = 5 show calls.
    EXPECT_EQ(service.callsStartingWith(QStringLiteral("systemctl show")), 1 + c.polls);
    if (c.state) {
        // The service folder must end in the state the report claims, so report and tool agree.
        EXPECT_EQ(service.read(QStringLiteral("state")), QString::number(c.finalState.value_or(0)));
    }
}

// The never-stopping case ends after twenty polls, and the report then still shows the state as
// read on the last poll.
INSTANTIATE_TEST_SUITE_P(States, ServiceStop,
                         ::testing::Values(
                             // Three queries still see "deactivating", the fourth sees it stopped.
                             ServiceCase{"running, stops after a while", 4, 3, true, 1, 4},
                             ServiceCase{"running, stops at once", 4, 0, true, 1, 1},
                             ServiceCase{"never stops: twenty polls, then the close goes on", 4,
                                         1000, true, 3, 20},
                             ServiceCase{"already stopped", 1, 0, false, 1, 0},
                             ServiceCase{"not installed", std::nullopt, 0, false, -1, 0}));

TEST_F(ExitCleanupTest, AnUnreadableServiceToolSkipsTheServiceStep) {
    ExitCleanup::Target t = target(hostFolder);
    // A path with no file behind it, so the systemctl tool cannot be run.
    t.systemctl = root.filePath(QStringLiteral("no-such-systemctl"));
    ExitCleanup cleanup(t, quick());
    const ExitCleanup::Report report = cleanup.run();
    // The cleanup still counts as run; only the service step is left out, and no state is
    // reported.
    EXPECT_TRUE(report.ran);
    EXPECT_FALSE(report.stopRequested);
    EXPECT_EQ(report.serviceState, std::nullopt);
}

TEST_F(ExitCleanupTest, EndsOnlyTheCoresOfItsOwnFolder) {
    // Three cores share one file name, and only the folder they sit in decides which ones the
    // cleanup may end.
    const QString ownCore = test::placeCore(hostFolder);
    const QString foreignCore = test::placeCore(root.filePath(QStringLiteral("elsewhere")));
    // Same name, one folder deeper: not this installation's core either.
    const QString nestedCore = test::placeCore(hostFolder + QStringLiteral("/bin"));
    ASSERT_FALSE(ownCore.isEmpty());
    test::Cores cores;
    // The same core started twice, so both processes must be found; that is why coresEnded is 2.
    QProcess* own = cores.start(ownCore, root.path());
    QProcess* ownSecond = cores.start(ownCore, root.path());
    QProcess* foreign = cores.start(foreignCore, root.path());
    QProcess* nested = cores.start(nestedCore, root.path());
    ASSERT_TRUE(own && ownSecond && foreign && nested);

    ExitCleanup cleanup(target(hostFolder), quick());
    const ExitCleanup::Report report = cleanup.run();
    EXPECT_EQ(report.coresEnded, 2);
    ASSERT_TRUE(test::ended(own));
    ASSERT_TRUE(test::ended(ownSecond));
    // CrashExit means the core did not exit normally: it was ended from outside.
    EXPECT_EQ(own->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(foreign->state(), QProcess::Running);
    EXPECT_EQ(nested->state(), QProcess::Running);
}

TEST_F(ExitCleanupTest, FindsItsCoresThroughALinkedFolderName) {
    const QString ownCore = test::placeCore(hostFolder);
    const QString linked = root.filePath(QStringLiteral("linked-installation"));
    // The cleanup is given the link's path, while the core runs from the real folder.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(hostFolder).constData(), QFile::encodeName(linked).constData()),
        0);
    test::Cores cores;
    QProcess* own = cores.start(ownCore, root.path());
    ASSERT_TRUE(own);
    ExitCleanup cleanup(target(linked), quick());
    // The running core is still matched, so folders are compared through the link to its target.
    EXPECT_EQ(cleanup.run().coresEnded, 1);
    EXPECT_TRUE(test::ended(own));
}

TEST_F(ExitCleanupTest, RunsOnceAndNothingStartedMeansNothingToDo) {
    service.write(QStringLiteral("state"), QStringLiteral("4"));
    ExitCleanup cleanup(target(hostFolder), quick());
    const ExitCleanup::Report first = cleanup.run();
    EXPECT_TRUE(first.ran);
    EXPECT_EQ(first.coresEnded, 0);
    // Call count after the first run; the second run must add none.
    const qsizetype callsAfterFirst = service.calls().size();

    // A core started after the cleanup (or a service started again) is no longer its business.
    service.write(QStringLiteral("state"), QStringLiteral("4"));
    const QString ownCore = test::placeCore(hostFolder);
    test::Cores cores;
    QProcess* late = cores.start(ownCore, root.path());
    ASSERT_TRUE(late);
    const ExitCleanup::Report second = cleanup.run();
    // A second run does nothing and reports that it did not run.
    EXPECT_FALSE(second.ran);
    EXPECT_EQ(service.calls().size(), callsAfterFirst);
    EXPECT_EQ(late->state(), QProcess::Running);
    EXPECT_TRUE(cleanup.done());
}

}  // namespace
}  // namespace kestova::host
