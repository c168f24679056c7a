// "kestova-cli probe" end to end: the real program as a child process, the stand-in core in a
// sandbox's resources folder and a local connectivity check.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include "engine/engine_test_util.h"
#include "support/engine_sandbox.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::EngineSandbox;
using test::LoopbackHttpServer;
using test::waitUntil;

const QString link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");

// The defaults, exit code -1 and empty output, are what finish returns when the program does not
// end in time.
struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// The program with the sandbox's resources folder and the endpoint as its connectivity check.
class CliProcess {
public:
    CliProcess(const EngineSandbox& sandbox, const QString& connectivityUrl,
               const QStringList& args) {
        // Starts from the whole system environment and adds the two variables that point the
        // program at the sandbox's core and the local endpoint.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KESTOVA_RESOURCES_DIR", sandbox.resourcesDir());
        environment.insert("KESTOVA_CONNECTIVITY_URL", connectivityUrl);
        m_process.setProcessEnvironment(environment);
        // KESTOVA_CLI_PATH comes from the preprocessor; QProcess::start returns without waiting,
        // so the program runs alongside the test.
        m_process.start(QStringLiteral(KESTOVA_CLI_PATH), args);
    }
    ~CliProcess() {
        // A child still running when the object dies, as after a failed wait or in the
        // interrupted-probe test, is killed and reaped so it does not outlive the test.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess& process() { return m_process; }

    // Waits with the event loop running (the endpoint answers from this process).
    CliRun finish() {
        // A blocking wait would keep the in-process endpoint from answering; the 30 s bound ends
        // the wait with a failure and the default CliRun.
        if (!waitUntil([&] { return m_process.state() == QProcess::NotRunning; },
                       std::chrono::seconds(30))) {
            ADD_FAILURE() << "kestova-cli did not finish";
            return {};
        }
        // A crash fails this check even when the exit code happens to match.
        EXPECT_EQ(m_process.exitStatus(), QProcess::NormalExit);
        return {m_process.exitCode(), QString::fromUtf8(m_process.readAllStandardOutput()),
                QString::fromUtf8(m_process.readAllStandardError())};
    }

private:
    QProcess m_process;
};

TEST(KestovaCliProbe, PrintsTheDelayOfAReachableServer) {
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());

    // The temporary's destructor runs after finish, when the process has normally already ended.
    const CliRun run =
        CliProcess(sandbox, endpoint.url("/generate_204").toString(), {"probe", link}).finish();

    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // Standard output must be exactly one decimal delay followed by a newline.
    EXPECT_TRUE(QRegularExpression("^\\d+\\n$").match(run.out).hasMatch()) << run.out.toStdString();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(endpoint.requestLines(), QList<QByteArray>{"GET /generate_204 HTTP/1.1"});
    const auto starts = sandbox.coreStarts();
    ASSERT_EQ(starts.size(), 1);
    // The core reads its profile from standard input, and that profile carries the probe's inbound
    // tag.
    EXPECT_EQ(starts[0].arguments, QStringList({"run", "-c", "stdin:"}));
    EXPECT_TRUE(starts[0].profile.contains(R"("tag":"in_probe")"));
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

struct FailureCase {
    const char* name;
    QString probed;
    std::function<void(EngineSandbox&, LoopbackHttpServer&)> arrange;
    int exitCode;
    QString out;
    // Checks standard error.
    std::function<void(const QString& err)> checkErr;
    bool coreStarts;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class KestovaCliProbeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(KestovaCliProbeFailure, ExitsWithItsCodeAndSaysWhy) {
    const FailureCase& c = GetParam();
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    c.arrange(sandbox, endpoint);

    const CliRun run =
        CliProcess(sandbox, endpoint.url("/generate_204").toString(), {"probe", c.probed}).finish();

    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    c.checkErr(run.err);
    // Compared as booleans, so any number of recorded starts counts as true.
    EXPECT_EQ(!sandbox.coreStarts().isEmpty(), c.coreStarts);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KestovaCliProbeFailure,
    testing::Values(
        FailureCase{"error_status", link,
                    [](EngineSandbox&, LoopbackHttpServer& e) { e.respondWith(502); }, 3, "-1\n",
                    [](const QString& err) { EXPECT_EQ(err, ""); }, true},
        FailureCase{"core_exits_at_once", link,
                    [](EngineSandbox& s, LoopbackHttpServer&) { s.setCoreMode("exit"); }, 3, "-1\n",
                    [](const QString& err) {
                        // The core's exit output is forwarded as a warning on standard error.
                        EXPECT_TRUE(err.startsWith("warning: [probe] xray exited: Xray 26.10.29"))
                            << err.toStdString();
                        EXPECT_TRUE(err.endsWith("Failed to start: main: simulated failure\n"))
                            << err.toStdString();
                    },
                    true},
        FailureCase{"no_core_in_the_resources_folder", link,
                    [](EngineSandbox& s, LoopbackHttpServer&) { QFile::remove(s.corePath()); }, 3,
                    "-1\n",
                    [](const QString& err) {
                        EXPECT_TRUE(err.startsWith("warning: [probe] xray start failed: "))
                            << err.toStdString();
                    },
                    false},
        FailureCase{"malformed_link", "vless://secret@h.com:99999",
                    [](EngineSandbox&, LoopbackHttpServer&) {}, 2, "",
                    [](const QString& err) { EXPECT_EQ(err, "error: Malformed vless link\n"); },
                    false}),
    test::CaseName());

TEST(KestovaCliProbe, AnInterruptedProbeLeavesNoCoreBehind) {
    EngineSandbox sandbox;
    sandbox.setCoreMode("silent");  // the probe waits for the port until its 10 s deadline
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());

    CliProcess cli(sandbox, endpoint.url("/generate_204").toString(), {"probe", link});
    // The core records its start once it has read the profile, which the probe writes only
    // after binding the core to its own process.
    ASSERT_TRUE(waitUntil([&] { return sandbox.coreStarts().size() == 1; }));
    ASSERT_EQ(sandbox.runningCores().size(), 1);
    // kill() gives the program no chance to clean up, so the core's exit depends on the binding
    // made before the profile was written.
    cli.process().kill();

    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

}  // namespace
}  // namespace kestova
