// The KestovaVPS program end to end: real processes on the offscreen platform, the stand-in
// service tools on the PATH and stand-in cores in a throw-away installation folder. The
// program's event record (KESTOVA_HOST_EVENTS) tells what each process did.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "host_test_support.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

QByteArray digestOf(const QByteArray& link) {
    return QByteArray::number(link.size()) + ' ' +
           QCryptographicHash::hash(link, QCryptographicHash::Sha256).toHex();
}

// Each test runs the program against its own temporary folders, with a copy of the system
// environment kept in baseEnvironment; every child's pid is kept so TearDown can end any that are
// still running.
class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* folder : {"run", "data", "installation"}) {
            const QString path = root.filePath(QString::fromLatin1(folder));
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), 0700);
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Without these variables no real display can be reached, so the offscreen platform set
        // below is the one used.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KESTOVA_SCREENSHOT"}) {
            environment.remove(QString::fromLatin1(name));
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
        environment.insert(QStringLiteral("KESTOVA_DATA_DIR"),
                           root.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("KESTOVA_PREFERENCES_FILE"),
                           root.filePath(QStringLiteral("data/preferences.json")));
        environment.insert(QStringLiteral("KESTOVA_RESOURCES_DIR"), installation());
        environment.insert(QStringLiteral("KESTOVA_HOST_EVENTS"), eventsFile());
        environment.insert(QStringLiteral("FAKE_SERVICE_DIR"), service.folder());
        // Putting KESTOVA_FAKES_DIR first on PATH makes the program find its systemctl before any
        // system one.
        environment.insert(QStringLiteral("PATH"), QStringLiteral(KESTOVA_FAKES_DIR ":") +
                                                       environment.value(QStringLiteral("PATH")));
        baseEnvironment = environment;
    }

    void TearDown() override {
        for (pid_t pid : children) {
            // WNOHANG returns 0 while the child still runs; it is then killed and reaped, so no
            // instance outlives its test.
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    }

    QString installation() const { return root.filePath(QStringLiteral("installation")); }
    QString eventsFile() const { return root.filePath(QStringLiteral("events")); }

    // Starts the program with raw argument bytes; its standard error goes to `errors`.
    pid_t start(const std::vector<QByteArray>& arguments, const QProcessEnvironment& environment,
                const QString& errors = {}) {
        // posix_spawn is used so argument bytes such as newlines or invalid UTF-8 reach the
        // program unchanged, which a QString argument list could not carry.
        QByteArray program(KESTOVA_HOST_PROGRAM);
        std::vector<QByteArray> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<char*> argp;
        // The pointers go into argv's own buffers, so argv and env must stay alive until
        // posix_spawn has returned.
        for (QByteArray& a : argv) argp.push_back(a.data());
        argp.push_back(nullptr);
        std::vector<QByteArray> env;
        for (const QString& entry : environment.toStringList()) env.push_back(entry.toUtf8());
        std::vector<char*> envp;
        for (QByteArray& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Standard output is discarded; standard error is created or truncated owner-only at
        // errorPath.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const QByteArray errorPath =
            errors.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(errors);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorPath.constData(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int error =
            posix_spawn(&pid, program.constData(), &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // A failed spawn returns -1 and is not added to children, so TearDown never waits on it.
        if (error != 0) return -1;
        children.push_back(pid);
        return pid;
    }
    // The program's standard error goes to "<pid>.log" in the test folder, shown on failure.
    pid_t start(const std::vector<QByteArray>& arguments = {}) {
        // The pid is only known after the spawn, so the log is opened under a fixed name and then
        // renamed; the child keeps writing through its open descriptor.
        const QString log = root.filePath(QStringLiteral("next.log"));
        const pid_t pid = start(arguments, baseEnvironment, log);
        QFile::rename(log, logOf(pid));
        return pid;
    }
    QString logOf(pid_t pid) const { return root.filePath(QStringLiteral("%1.log").arg(pid)); }
    QByteArray logText(pid_t pid) const {
        QFile file(logOf(pid));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The exit code, or nothing when it did not end in time (or ended by a signal).
    std::optional<int> exitCode(pid_t pid, std::chrono::milliseconds limit = 20s) {
        const std::optional<int> status = test::reap(pid, limit);
        // A child ended by a signal has no exit code, so it gives nullopt, the same as a timeout.
        if (!status || !WIFEXITED(*status)) return std::nullopt;
        return WEXITSTATUS(*status);
    }

    QList<QByteArray> events(pid_t pid) const {
        QFile file(eventsFile());
        QList<QByteArray> found;
        if (!file.open(QIODevice::ReadOnly)) return found;
        // All processes append to one shared events file, each line starting with its pid; the
        // trailing space keeps pid 12 from matching lines of pid 123.
        const QByteArray prefix = QByteArray::number(pid) + ' ';
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(prefix)) found.append(line.mid(prefix.size()));
        }
        return found;
    }
    qsizetype count(pid_t pid, const QByteArray& event) const { return events(pid).count(event); }
    bool waitForEvent(pid_t pid, const QByteArray& event, std::chrono::milliseconds limit = 20s) {
        return test::waitUntil([&] { return count(pid, event) > 0; }, limit);
    }
    pid_t startFirst(const std::vector<QByteArray>& arguments = {}) {
        // The first instance's start is only complete once it reports "first listening".
        const pid_t pid = start(arguments);
        EXPECT_GT(pid, 0);
        EXPECT_TRUE(waitForEvent(pid, "first listening")) << "no first instance came up";
        return pid;
    }

    QTemporaryDir root;
    test::FakeService service{root.filePath(QStringLiteral("service"))};
    QProcessEnvironment baseEnvironment;
    std::vector<pid_t> children;
};

const QByteArray configure("kestova://configure?url=https%3A%2F%2Fsub.test%2Fk%3Fid%3D7");

struct ForwardCase {
    const char* name;
    std::vector<QByteArray> arguments;
    std::optional<QByteArray> delivered;  // what reaches the inbox
};

TEST_F(HostProgram, LaterStartsHandTheirLinkOverAndEndWithoutAWindow) {
    const pid_t first = startFirst();
    const QByteArray longest = "kestova://configure?url=" + QByteArray(64 * 1024 - 24, 'q');
    const std::vector<ForwardCase> cases = {
        {"a configure link", {configure}, configure},
        {"a link with newlines",
         {"kestova://configure?url=a\nb\r\n"},
         "kestova://configure?url=a\nb\r\n"},
        {"the longest link", {longest}, longest},
        {"several arguments: the first link", {"kestova://toggle", configure}, "kestova://toggle"},
        {"no link at all", {}, std::nullopt},
        // Linux refuses a single argument over 128 KiB at exec (a megabyte never arrives), so
        // this is the largest kind that can: past our bound, dropped, the window still raised.
        {"over the bound", {QByteArray(100 * 1024, 'k')}, std::nullopt},
        {"invalid UTF-8", {"kestova://configure?url=\xff\xfe"}, std::nullopt},
    };
    // Every later start raises the first instance once, even when its link is missing or dropped.
    qsizetype activations = 0;
    for (const ForwardCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is taken before the start so a link that had already arrived earlier is still
        // counted only once more.
        const qsizetype linksBefore =
            c.delivered ? count(first, "link " + digestOf(*c.delivered)) : 0;
        const pid_t later = start(c.arguments);
        ASSERT_EQ(exitCode(later), 0);
        // A start that hands over must record only "forwarded": no closing, teardown or cleanup
        // events.
        EXPECT_EQ(events(later), QList<QByteArray>({"forwarded"})) << "no window, no cleanup";
        EXPECT_EQ(count(first, "activated"), ++activations);
        if (c.delivered) {
            EXPECT_EQ(count(first, "link " + digestOf(*c.delivered)), linksBefore + 1);
        }
    }
    // Only the links above reached the inbox, each once.
    qsizetype links = 0;
    for (const QByteArray& event : events(first)) links += event.startsWith("link ") ? 1 : 0;
    // Four cases deliver a link (configure, newlines, longest, several arguments); the rest add
    // none.
    EXPECT_EQ(links, 4);
    ::kill(first, SIGTERM);
    EXPECT_EQ(exitCode(first), 0);
}

TEST_F(HostProgram, AnEndpointLeftByACrashDoesNotStopTheNextStart) {
    const pid_t crashed = startFirst();
    ::kill(crashed, SIGKILL);
    ASSERT_EQ(exitCode(crashed), std::nullopt);  // ended by the signal
    ASSERT_TRUE(QFile::exists(root.filePath(QStringLiteral("run/kestova-vps.sock"))));
    ASSERT_TRUE(QFile::exists(root.filePath(QStringLiteral("run/kestova-vps.lock"))));

    const pid_t next = start({configure});
    // The next start must become the first instance even though the old files are still there.
    ASSERT_TRUE(waitForEvent(next, "first listening"));
    // The start link is handed over after listening begins: wait for it, then check it came once.
    EXPECT_TRUE(waitForEvent(next, "start-link " + digestOf(configure)));
    EXPECT_EQ(count(next, "start-link " + digestOf(configure)), 1) << "its link is the start link";
    // The new instance must also accept links handed over by later starts.
    const pid_t later = start({"kestova://toggle"});
    EXPECT_EQ(exitCode(later), 0);
    EXPECT_TRUE(waitForEvent(next, "link " + digestOf("kestova://toggle")));
    ::kill(next, SIGTERM);
    EXPECT_EQ(exitCode(next), 0);
}

TEST_F(HostProgram, TwoStartsAtOnceLeaveOneInstanceWithBothLinks) {
    const QByteArray one = configure;
    const QByteArray two("kestova://toggle");
    const pid_t a = start({one});
    const pid_t b = start({two});
    pid_t survivor = 0;
    // Which start wins is not fixed, so either order is accepted as long as one listens and the
    // other forwards.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (count(a, "first listening") && count(b, "forwarded")) survivor = a;
            if (count(b, "first listening") && count(a, "forwarded")) survivor = b;
            return survivor != 0;
        },
        20s))
        << "one start must hand over to the other";
    const pid_t other = survivor == a ? b : a;
    EXPECT_EQ(exitCode(other), 0);
    const QByteArray own = survivor == a ? one : two;
    const QByteArray handed = survivor == a ? two : one;
    // The winner's own argument arrives as its start link and the loser's as a forwarded link.
    EXPECT_EQ(count(survivor, "start-link " + digestOf(own)), 1);
    EXPECT_TRUE(waitForEvent(survivor, "link " + digestOf(handed)));
    ::kill(survivor, SIGTERM);
    EXPECT_EQ(exitCode(survivor), 0);
}

TEST_F(HostProgram, CloseStopsTheServiceAndEndsOnlyThisInstallationsCores) {
    // The service is running and three queries still return that state, so the close has to
    // request a stop and poll until it is stopped.
    service.write(QStringLiteral("state"), QStringLiteral("4"));
    service.write(QStringLiteral("pending-queries"), QStringLiteral("3"));
    test::Cores cores;
    QProcess* own = cores.start(test::placeCore(installation()), root.path());
    QProcess* foreign =
        cores.start(test::placeCore(root.filePath(QStringLiteral("elsewhere"))), root.path());
    ASSERT_TRUE(own && foreign);

    const pid_t host = startFirst();
    ::kill(host, SIGTERM);
    ASSERT_EQ(exitCode(host), 0);
    // The close runs in this order: closing, teardown, cleanup, then exit code 0.
    EXPECT_EQ(events(host), QList<QByteArray>({"first listening", "closing", "teardown done",
                                               "cleanup done", "exit 0"}));
    EXPECT_EQ(service.read(QStringLiteral("state")), QStringLiteral("1"));
    EXPECT_EQ(service.callsStartingWith(QStringLiteral("systemctl stop --no-block")), 1);
    // The host's standard error is printed when this fails.
    EXPECT_TRUE(test::ended(own)) << logText(host).constData();
    EXPECT_EQ(own->exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(foreign->state(), QProcess::Running) << "a core of another folder survives";
}

TEST_F(HostProgram, CleanupWhenNothingWasStartedEndsQuietly) {
    const pid_t host = startFirst();
    ::kill(host, SIGHUP);  // the terminal or the session went away
    ASSERT_EQ(exitCode(host), 0);
    EXPECT_EQ(count(host, "cleanup done"), 1);
    EXPECT_EQ(service.callsStartingWith(QStringLiteral("systemctl stop")), 0)
        << "no service was running: nothing to stop";
}

TEST_F(HostProgram, ALaterStartWaitsOutAClosingInstanceAndOpensWithItsLink) {
    // A service that never reports stopped keeps the first instance in its cleanup for the
    // whole poll bound.
    service.write(QStringLiteral("state"), QStringLiteral("4"));
    // A thousand pending queries outlast the twenty-poll bound, so the first instance is still
    // closing while the later one starts.
    service.write(QStringLiteral("pending-queries"), QStringLiteral("1000"));
    const pid_t first = startFirst();
    ::kill(first, SIGTERM);
    ASSERT_TRUE(waitForEvent(first, "closing"));
    const pid_t later = start({configure});
    // The first instance still ends with 0 once its bounded cleanup is over.
    EXPECT_EQ(exitCode(first), 0);
    ASSERT_TRUE(waitForEvent(later, "first listening"));
    // The later start waits for the closing instance instead of handing its link over, then
    // becomes the first instance with that link as its start link.
    EXPECT_EQ(count(later, "start-link " + digestOf(configure)), 1) << "the link was not lost";
    // State "1" (as in the "already stopped" case) means no stop request or polling when the later
    // instance closes.
    service.write(QStringLiteral("state"), QStringLiteral("1"));
    ::kill(later, SIGTERM);
    EXPECT_EQ(exitCode(later), 0);
}

TEST_F(HostProgram, WithoutADisplayItSaysSoInOneLineAndEnds) {
    struct Case {
        const char* name;
        std::optional<QString> platform;
    };
    for (const Case& c : {Case{"no platform and no display", std::nullopt},
                          Case{"xcb without DISPLAY", QStringLiteral("xcb")}}) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = baseEnvironment;
        if (c.platform) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), *c.platform);
        } else {
            // DISPLAY and WAYLAND_DISPLAY were already removed in SetUp, so with no platform set
            // either, no display is available.
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        }
        const QString errors = root.filePath(QStringLiteral("errors.txt"));
        const pid_t host = start({configure}, environment, errors);
        // Exit code 1 with exactly one line on standard error, naming the display.
        EXPECT_EQ(exitCode(host), 1);
        QFile file(errors);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        EXPECT_EQ(text.count('\n'), 1) << text.constData();
        EXPECT_TRUE(text.contains("display")) << text.constData();
        // The program ends before it writes any event, so none appear for its pid.
        EXPECT_TRUE(events(host).isEmpty());
    }
}

}  // namespace
}  // namespace kestova
