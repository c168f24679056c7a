/*
 * Tests LinkProber, which measures a share link's delay by starting the core with a probe profile
 * on its standard input and sending one GET through the profile's HTTP inbound to the connectivity
 * URL. EngineSandbox supplies options, the core program (whose behaviour setCoreMode selects),
 * recorded core starts and the log; LoopbackHttpServer plays the connectivity endpoint. A probe
 * gives a delay of 0 or more when the endpoint answers below 400, and -1 otherwise: for an
 * unusable link, missing resources or core, a core that exits, a passed deadline, an untrusted
 * certificate or stopProbes. Most tests end by waiting until no core runs, so every probe must
 * take its core process down.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/desktop_plugin_host.h"
#include "engine/engine_test_util.h"
#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "tunnel_desktop/link_prober.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::EngineSandbox;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

// The one parsable vless link that every probe test uses.
const QString link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@203.0.113.7:443?type=tcp#a");

// Options whose probes go to the local endpoint (and trust the test CA for HTTPS).
EngineOptions probeOptions(const EngineSandbox& sandbox, const LoopbackHttpServer& endpoint) {
    // Starts from the sandbox's options and points connectivityUrl at the endpoint's
    // /generate_204.
    auto options = sandbox.options();
    options.connectivityUrl = endpoint.url("/generate_204").toString();
    // Adds the test CA so the HTTPS endpoint's certificate validates; AnUntrustedCertificateFails
    // clears this callback to get a failure.
    options.tlsConfiguration = [](QSslConfiguration& tls) {
        tls.addCaCertificate(test::testTlsIdentity().ca);
    };
    return options;
}

// tls selects an HTTPS endpoint, status is the endpoint's answer, and counts says whether that
// answer must produce a delay of 0 or more.
struct StatusCase {
    const char* name;
    bool tls;
    int status;
    bool counts;
};
// gtest prints a case by its name in failure output.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeThroughCore : public testing::TestWithParam<StatusCase> {};

// The expected request list holds a single GET, so the probe must not retry. There must be one
// core start, run with "-c stdin:" from the resources folder, and its first inbound must be the
// HTTP "in_probe" one. The plugin host must have been given one process id.
TEST_P(ProbeThroughCore, MeasuresOneRequestAndCountsStatusesBelow400) {
    const StatusCase& c = GetParam();
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint(c.tls);
    ASSERT_TRUE(endpoint.start());
    endpoint.respondWith(c.status);
    test::DesktopPluginHost host;
    auto prober = sandbox.makeProber(probeOptions(sandbox, endpoint));

    // runTask drives the probe's task to completion and returns its result.
    const int delay = runTask(prober->probeLink(link));

    // 204, 200 and 301 count and 404 and 502 do not, so the limit is a status below 400 and a
    // redirect counts as an answer.
    if (c.counts) {
        EXPECT_GE(delay, 0);
    } else {
        EXPECT_EQ(delay, -1);
    }
    EXPECT_EQ(endpoint.requestLines(), QList<QByteArray>{"GET /generate_204 HTTP/1.1"});
    // The core got the probe profile on its standard input, in the resources folder.
    const auto starts = sandbox.coreStarts();
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(starts[0].arguments, QStringList({"run", "-c", "stdin:"}));
    EXPECT_EQ(starts[0].workingDirectory, sandbox.resourcesDir());
    const QJsonObject inbound = QJsonDocument::fromJson(starts[0].profile.toUtf8())
                                    .object()["inbounds"]
                                    .toArray()[0]
                                    .toObject();
    EXPECT_EQ(inbound["tag"].toString(), "in_probe");
    EXPECT_EQ(inbound["protocol"].toString(), "http");
    EXPECT_EQ(host.assignedPids().size(), 1);
    // Nothing stays behind.
    EXPECT_EQ(prober->probeCount(), 0);
    // The core may end shortly after the task returns, so this polls instead of checking once.
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

INSTANTIATE_TEST_SUITE_P(Statuses, ProbeThroughCore,
                         testing::Values(StatusCase{"https_204", true, 204, true},
                                         StatusCase{"http_204", false, 204, true},
                                         StatusCase{"https_200", true, 200, true},
                                         StatusCase{"redirect_is_an_answer", false, 301, true},
                                         StatusCase{"https_404", true, 404, false},
                                         StatusCase{"http_502", false, 502, false}),
                         test::CaseName());

TEST(ProbeLink, AnUntrustedCertificateFails) {
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint(true);
    ASSERT_TRUE(endpoint.start());
    auto options = probeOptions(sandbox, endpoint);
    // Without the callback the test CA is not trusted, so the HTTPS request fails verification and
    // the probe gives -1.
    options.tlsConfiguration = nullptr;
    auto prober = sandbox.makeProber(options);

    EXPECT_EQ(runTask(prober->probeLink(link)), -1);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

TEST(ProbeLink, ACoreThatExitsIsLoggedWithItsFirstLines) {
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    sandbox.setCoreMode("exit");
    auto options = probeOptions(sandbox, endpoint);
    options.timings.probeDeadline = 120s;  // the exit must end the wait, not the deadline
    auto prober = sandbox.makeProber(options);

    EXPECT_EQ(runTask(prober->probeLink(link)), -1);

    // The logged line joins the core's first output lines with " | " after the prefix.
    EXPECT_EQ(
        sandbox.logLines("[probe] xray exited: "),
        QStringList({"[probe] xray exited: Xray 26.10.29 (Kestova stand-in) Custom (go1.22 "
                     "linux/amd64) | A unified platform for anti-censorship. | [Error] core: "
                     "simulated failure before start | Failed to start: main: simulated failure"}));
    // The core exits before the request, so the endpoint never sees one.
    EXPECT_TRUE(endpoint.requestLines().isEmpty());
}

TEST(ProbeLink, AnUnparsableLinkStartsNoCore) {
    EngineSandbox sandbox;
    auto prober = sandbox.makeProber();

    // An https URL is not a share link: the probe logs one "unusable link" line carrying a
    // non-empty reason and starts no core.
    EXPECT_EQ(runTask(prober->probeLink("https://example.com/not-a-share-link")), -1);

    const QStringList lines = sandbox.logLines("[probe] unusable link: ");
    ASSERT_EQ(lines.size(), 1);
    EXPECT_GT(lines[0].size(), QStringLiteral("[probe] unusable link: ").size());
    EXPECT_TRUE(sandbox.coreStarts().isEmpty());
}

// An empty resources folder ends the probe at -1 without any log line; a missing core program
// gives -1 and logs the start failure once.
TEST(ProbeLink, NoResourcesOrNoCoreGiveMinusOne) {
    EngineSandbox sandbox;
    auto options = sandbox.options();
    options.resourcesDir = [] { return std::optional<QString>(); };
    EXPECT_EQ(runTask(sandbox.makeProber(options)->probeLink(link)), -1);
    EXPECT_TRUE(sandbox.log().isEmpty());

    QFile::remove(sandbox.corePath());
    EXPECT_EQ(runTask(sandbox.makeProber()->probeLink(link)), -1);
    EXPECT_EQ(sandbox.logLines("[probe] xray start failed: ").size(), 1);
}

// A "silent" core keeps running but never opens its port, so only the 300 ms deadline ends the
// wait; a deadline is not logged under "[probe]".
TEST(ProbeLink, APortThatNeverOpensEndsAtTheDeadline) {
    EngineSandbox sandbox;
    sandbox.setCoreMode("silent");
    auto options = sandbox.options();
    options.timings.probeDeadline = 300ms;
    auto prober = sandbox.makeProber(options);

    EXPECT_EQ(runTask(prober->probeLink(link)), -1);
    EXPECT_TRUE(sandbox.logLines("[probe]").isEmpty());
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// Both tasks exist before either is driven, so two cores and two requests must coexist without one
// probe disturbing the other.
TEST(ProbeLink, ProbesRunSideBySide) {
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    auto prober = sandbox.makeProber(probeOptions(sandbox, endpoint));

    auto first = prober->probeLink(link);
    auto second = prober->probeLink(link);
    EXPECT_GE(runTask(std::move(first)), 0);
    EXPECT_GE(runTask(std::move(second)), 0);
    EXPECT_EQ(endpoint.requestLines().size(), 2);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// With a silent core the probe would wait out its whole deadline. The waitUntil makes sure the
// probe is counted and its core is running before stopProbes. After stopProbes the count is 0 at
// once, and the pending task must then finish with -1 within 5 s.
TEST(StopProbes, KillsRunningProbeCores) {
    EngineSandbox sandbox;
    auto prober = sandbox.makeProber();
    prober->stopProbes();  // nothing running: nothing happens

    sandbox.setCoreMode("silent");
    auto probe = prober->probeLink(link);  // runs until its 10 s deadline unless stopped
    ASSERT_TRUE(
        waitUntil([&] { return prober->probeCount() == 1 && sandbox.runningCores().size() == 1; }));

    prober->stopProbes();

    EXPECT_EQ(prober->probeCount(), 0);
    EXPECT_EQ(runTask(std::move(probe), 5s), -1);
    EXPECT_TRUE(waitUntil([&] { return sandbox.runningCores().isEmpty(); }));
}

// _httpDelayVia sends the GET through an HTTP proxy on the given port; here the endpoint itself
// takes the proxy's place. A deadline of now gives -1 before any request is sent, and a deadline 5
// s ahead lets exactly one request through.
TEST(HttpDelayVia, NoRequestIsSentWhenTheDeadlineHasPassed) {
    EngineSandbox sandbox;
    LoopbackHttpServer endpoint;
    ASSERT_TRUE(endpoint.start());
    auto options = sandbox.options();
    // Straight to the endpoint: it answers a proxy-style request as well.
    options.connectivityUrl = endpoint.url("/generate_204").toString();
    auto prober = sandbox.makeProber(options);
    const int port = endpoint.port();

    EXPECT_EQ(runTask(prober->_httpDelayVia(port, LinkProber::Clock::now())), -1);
    EXPECT_TRUE(endpoint.requestLines().isEmpty());

    EXPECT_GE(runTask(prober->_httpDelayVia(port, LinkProber::Clock::now() + 5s)), 0);
    EXPECT_EQ(endpoint.requestLines().size(), 1);
}

}  // namespace
}  // namespace kestova
