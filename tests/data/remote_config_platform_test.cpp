/*
 * Tests the HTTP remote-config platform against a locally served config. It checks which endpoints
 * initialise accepts, that fetched values show only after activation, and how bad, slow, oversized
 * or unchanged answers are handled. It also covers polling and its two signals, and the file that
 * keeps activated values for the next start. Every platform in a test is built on a new HttpClient
 * but reads the same temporary directory, so a later platform finds the file an earlier one kept.
 * logged() searches the app log buffer, which SetUp clears, for one exact message.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "core/log/app_log_buffer.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ServedRemoteConfig;
using test::waitUntil;

using Timings = HttpRemoteConfigPlatform::Timings;

// Only whole messages match, so callers pass the exact text.
bool logged(const QString& message) {
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message == message) return true;
    }
    return false;
}

class RemoteConfigPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The served config's server must be running. Otherwise every fetch below would fail for
        // an unrelated reason.
        ASSERT_TRUE(served.started);
        AppLogBuffer::instance().clear();
    }
    // The first timing is the poll interval and the second is the fetch time-out. An hour keeps
    // polling out of tests that do not ask for it.
    std::shared_ptr<HttpRemoteConfigPlatform> makePlatform(Timings timings = {1h, 2s}) {
        const QString path = dir.path();
        return std::make_shared<HttpRemoteConfigPlatform>(
            std::make_shared<HttpClient>(), [path] { return path; }, timings);
    }
    std::shared_ptr<HttpRemoteConfigPlatform> started(Timings timings = {1h, 2s}) {
        // initialize points the platform at the served endpoint and loads any kept file from dir.
        auto platform = makePlatform(timings);
        runTask(platform->initialize(served.options()));
        return platform;
    }
    QString keptPath() const { return dir.filePath(HttpRemoteConfigPlatform::storeFileName()); }

    QTemporaryDir dir;
    ServedRemoteConfig served;
};

// The values steer the update prompt and the offer's links: they come over https, or over
// plain http from this machine only.
TEST_F(RemoteConfigPlatformTest, InitialiseNeedsAnHttpsAddress) {
    auto platform = makePlatform();
    // fetch before initialise is a logic error. Initialise with no endpoint throws
    // RemoteConfigNotConfigured.
    EXPECT_THROW(runTask(platform->fetch()), std::logic_error);
    RemoteConfigOptions options;
    EXPECT_THROW(runTask(platform->initialize(options)), RemoteConfigNotConfigured);
    // These are rejected: schemes other than http and https, malformed addresses, and plain http
    // to any host that is not a loopback address, including a private address and a name that only
    // begins with localhost.
    for (const char* address :
         {"ftp://127.0.0.1/config", "127.0.0.1:80", "http://", "http://exa mple/",
          "http://config.kestova.example/config", "http://10.0.0.1/config",
          "http://localhost.kestova.example/config", "file://127.0.0.1/config"}) {
        options.endpoint = QString::fromLatin1(address);
        EXPECT_THROW(runTask(platform->initialize(options)), std::invalid_argument) << address;
    }
    for (const char* address : {"https://config.kestova.example/config", "http://[::1]:9/config",
                                "http://127.0.0.2:9/config"}) {
        options.endpoint = QString::fromLatin1(address);
        EXPECT_NO_THROW(runTask(makePlatform()->initialize(options))) << address;
    }
    options.endpoint = served.options().endpoint;
    // The platform that threw above can still be set up with a good endpoint. The count of one
    // request shows initialise itself sends nothing.
    runTask(platform->initialize(options));
    runTask(platform->fetch());
    EXPECT_EQ(served.server.requestCount(), 1);
}

TEST_F(RemoteConfigPlatformTest, FetchedValuesShowOnlyOnceActivated) {
    served.body = R"({"update_config_key": "{\"version\":\"5.6\"}", "ad_config_key": "{}",
                      "count": 5, "nested": {"a": "b"}, "nothing": null})";
    auto platform = started();
    runTask(platform->fetch());
    // Once fetched but not yet active, a value reads as empty.
    EXPECT_EQ(platform->getString("update_config_key"), QString());
    EXPECT_TRUE(runTask(platform->activate()));
    EXPECT_EQ(platform->getString("update_config_key"), QStringLiteral("{\"version\":\"5.6\"}"));
    EXPECT_EQ(platform->getString("ad_config_key"), QStringLiteral("{}"));
    EXPECT_EQ(platform->getString("unknown"), QString());
    // Values that are not strings are dropped with a log line, so count reads as empty even though
    // it was served.
    EXPECT_EQ(platform->getString("count"), QString());
    for (const char* key : {"count", "nested", "nothing"}) {
        EXPECT_TRUE(logged(QStringLiteral("Parameter is not a text; ignoring it: ") +
                           QString::fromLatin1(key)));
    }
    // The same values again change nothing.
    EXPECT_FALSE(runTask(platform->fetchAndActivate()));
    served.body = R"({"update_config_key": "{\"version\":\"5.7\"}"})";
    EXPECT_TRUE(runTask(platform->fetchAndActivate()));
    // Activation replaces the whole set. ad_config_key is missing from the new body, so it now
    // reads empty.
    EXPECT_EQ(platform->getString("ad_config_key"), QString());
    EXPECT_EQ(served.server.requests()[0].method, QByteArray("GET"));
}

struct BadAnswer {
    const char* name;
    int status;
    QByteArray body;
    int delayMs;
    int trickleMs;
};
// Names each parameter in test output by its name field instead of dumping its bytes.
void PrintTo(const BadAnswer& c, std::ostream* os) {
    *os << c.name;
}

class RemoteConfigBadAnswer : public RemoteConfigPlatformTest,
                              public ::testing::WithParamInterface<BadAnswer> {};

// A bad answer fails the fetch and leaves the active values as they were; a slow one is cut off
// at the fetch time-out even while its body keeps trickling in.
TEST_P(RemoteConfigBadAnswer, FailsTheFetchAndKeepsTheActiveValues) {
    const BadAnswer& c = GetParam();
    served.body = R"({"key": "good"})";
    // With a 300 ms fetch time-out, both the 2.4 s delay and the 150 ms trickle are cut well
    // inside the 2 s check below.
    auto platform = started({1h, 300ms});
    ASSERT_TRUE(runTask(platform->fetchAndActivate()));
    served.status = c.status;
    served.body = c.body;
    served.delayMs = c.delayMs;
    served.trickleMs = c.trickleMs;
    QElapsedTimer clock;
    clock.start();
    EXPECT_ANY_THROW(runTask(platform->fetchAndActivate()));
    EXPECT_LT(clock.elapsed(), 2000);  // the slow answers take 2.4 s or more in full
    EXPECT_EQ(platform->getString("key"), QStringLiteral("good"));
    // The failed fetch left nothing pending, so activate finds nothing new.
    EXPECT_FALSE(runTask(platform->activate()));
}

// The 9-byte prefix and 2-byte end make the body maxBodyBytes plus 11 bytes, just past the cap.
QByteArray oversized() {
    QByteArray body = R"({"key": ")";
    body += QByteArray(HttpRemoteConfigPlatform::maxBodyBytes, 'x');
    body += "\"}";
    return body;
}

INSTANTIATE_TEST_SUITE_P(
    RemoteConfig, RemoteConfigBadAnswer,
    ::testing::Values(BadAnswer{"not_json", 200, "<html>maintenance</html>", 0, 0},
                      BadAnswer{"empty", 200, "", 0, 0},
                      BadAnswer{"array", 200, R"([{"key": "x"}])", 0, 0},
                      BadAnswer{"text", 200, R"("key")", 0, 0},
                      BadAnswer{"truncated", 200, R"({"key": "x")", 0, 0},
                      BadAnswer{"invalid_utf8", 200, "{\"key\": \"\xC3\x28\"}", 0, 0},
                      BadAnswer{"server_error", 500, R"({"key": "x"})", 0, 0},
                      BadAnswer{"over_1_mib", 200, oversized(), 0, 0},
                      BadAnswer{"slow_answer", 200, R"({"key": "x"})", 2400, 0},
                      BadAnswer{"slow_body", 200, R"({"key": "late value, piece by piece"})", 0,
                                150}));

TEST_F(RemoteConfigPlatformTest, OneMebibyteIsStillAccepted) {
    QByteArray body = R"({"key": ")";
    // The padding is the cap minus the 9 bytes already there and the 2 still to come, so the body
    // is exactly maxBodyBytes long.
    body += QByteArray(HttpRemoteConfigPlatform::maxBodyBytes - body.size() - 2, 'x');
    body += "\"}";
    ASSERT_EQ(body.size(), HttpRemoteConfigPlatform::maxBodyBytes);
    served.body = body;
    auto platform = started();
    EXPECT_TRUE(runTask(platform->fetchAndActivate()));
    // The value is the body less the 11 bytes of JSON around it.
    EXPECT_EQ(platform->getString("key").size(), body.size() - 11);
}

TEST_F(RemoteConfigPlatformTest, SendsTheLastTagBackAndTreats304AsUnchanged) {
    served.serve({{"key", "one"}});
    auto platform = started();
    EXPECT_TRUE(runTask(platform->fetchAndActivate()));
    // The first request has no tag to send back.
    EXPECT_FALSE(served.server.requests()[0].headers.contains("if-none-match"));
    // The second request sends the tag it was given and is answered as unchanged, so activate
    // reports nothing new and the value stays "one".
    EXPECT_FALSE(runTask(platform->fetchAndActivate()));
    ASSERT_EQ(served.server.requestCount(), 2);
    EXPECT_EQ(served.server.requests()[1].headers.value("if-none-match"), QByteArray("\"v1\""));
    EXPECT_EQ(platform->getString("key"), QStringLiteral("one"));
    served.serve({{"key", "two"}});
    EXPECT_TRUE(runTask(platform->fetchAndActivate()));
    // The third request still sends v1, the last tag received, and gets the changed values.
    EXPECT_EQ(served.server.requests()[2].headers.value("if-none-match"), QByteArray("\"v1\""));
    EXPECT_EQ(platform->getString("key"), QStringLiteral("two"));
}

TEST_F(RemoteConfigPlatformTest, MinimumFetchIntervalServesRecentValuesWithoutARequest) {
    auto platform = started();
    // The second setting is the minimum fetch interval. Within an hour, the second fetch reuses
    // recent values without a request, and zero lets every fetch go out.
    runTask(platform->setConfigSettings({2s, 1h}));
    runTask(platform->fetch());
    runTask(platform->fetch());
    EXPECT_EQ(served.server.requestCount(), 1);
    runTask(platform->setConfigSettings({2s, 0ms}));
    runTask(platform->fetch());
    EXPECT_EQ(served.server.requestCount(), 2);
}

TEST_F(RemoteConfigPlatformTest, PollingNotifiesOnlyWhenServedValuesDifferFromActiveOnes) {
    served.serve({{"key", "one"}});
    // Polls every 30 ms, with a 2 s fetch time-out.
    auto platform = started({30ms, 2s});
    QSignalSpy updated(platform.get(), &RemoteConfigPlatform::configUpdated);
    QSignalSpy failed(platform.get(), &RemoteConfigPlatform::configUpdateFailed);
    ASSERT_TRUE(runTask(platform->fetchAndActivate()));
    const int before = served.server.requestCount();
    // Three more polls with unchanged values raise no configUpdated, and each one sends v1 back.
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() >= before + 3; }));
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(served.server.requests().back().headers.value("if-none-match"), QByteArray("\"v1\""));

    served.serve({{"key", "two"}});
    // A changed answer raises configUpdated. Polling does not activate the new value.
    ASSERT_TRUE(waitUntil([&] { return updated.count() > 0; }));
    EXPECT_EQ(platform->getString("key"), QStringLiteral("one"));  // until activated
    EXPECT_TRUE(runTask(platform->activate()));
    EXPECT_EQ(platform->getString("key"), QStringLiteral("two"));
    const int notices = int(updated.count());
    const int polled = served.server.requestCount();
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() >= polled + 3; }));
    // Once the values are active, polling them again raises no further notice, so the signal
    // compares against the active values, not the last fetch.
    EXPECT_EQ(updated.count(), notices);

    served.status = 503;
    served.etag.clear();
    // Polls now fail and raise configUpdateFailed, while the active values stay as they were.
    ASSERT_TRUE(waitUntil([&] { return failed.count() > 0; }));
    EXPECT_EQ(updated.count(), notices);
    EXPECT_EQ(platform->getString("key"), QStringLiteral("two"));
}

TEST_F(RemoteConfigPlatformTest, KeepsActivatedValuesForAStartWithoutNetwork) {
    served.serve({{"update_config_key", R"({"version":"5.6"})"}});
    {
        // Kept in its own scope, so this platform is gone before the file is checked.
        auto platform = started();
        ASSERT_TRUE(runTask(platform->fetchAndActivate()));
    }
    QFile kept(keptPath());
    ASSERT_TRUE(kept.exists());
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                        QFileDevice::WriteOther;
    // The kept file gives group and others no read or write access.
    EXPECT_EQ(kept.permissions() & others, QFileDevice::Permissions());

    // The next start cannot reach the address but still knows the values, and sends their tag
    // back once it can.
    QTcpServer closed;
    // Listens on a free port and closes it, so the offline endpoint refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    RemoteConfigOptions offline;
    offline.endpoint = QStringLiteral("http://127.0.0.1:%1/config").arg(closed.serverPort());
    closed.close();
    // Built with makePlatform, not started, so that it is initialised with the offline endpoint.
    auto next = makePlatform();
    runTask(next->initialize(offline));
    // The values come from the kept file, before any fetch.
    EXPECT_EQ(next->getString("update_config_key"), QStringLiteral(R"({"version":"5.6"})"));
    EXPECT_THROW(runTask(next->fetchAndActivate()), HttpError);
    EXPECT_EQ(next->getString("update_config_key"), QStringLiteral(R"({"version":"5.6"})"));

    auto online = started();
    // A platform that is back online sends the kept v1 tag and is answered as unchanged, so
    // activate reports nothing new.
    EXPECT_FALSE(runTask(online->fetchAndActivate()));
    EXPECT_EQ(served.server.requests().back().headers.value("if-none-match"), QByteArray("\"v1\""));
}

TEST_F(RemoteConfigPlatformTest, DamagedKeptFileIsIgnored) {
    struct Case {
        QByteArray content;
        bool damaged;
        QString value;
    };
    // Bad JSON, or a values field that is not an object, counts as damaged and drops everything.
    // In the third case the tag with a line break is dropped, the numeric n is skipped, and k
    // still reads v.
    const Case cases[] = {
        {"{not json", true, ""},
        {R"({"values": ["a"]})", true, ""},
        // A tag that could break its header line is dropped; the values still count.
        {R"({"etag": "\"v1\"\r\nX-Evil: 1", "values": {"k": "v", "n": 1}})", false, "v"},
    };
    for (const Case& c : cases) {
        QFile file(keptPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        AppLogBuffer::instance().clear();
        auto platform = started();
        EXPECT_EQ(platform->getString("k"), c.value) << c.content.toStdString();
        EXPECT_EQ(logged(QStringLiteral("Kept configuration is damaged; ignoring it")), c.damaged);
        // Whatever the file held, the next fetch sends no If-None-Match and no injected header.
        runTask(platform->fetch());
        EXPECT_FALSE(served.server.requests().back().headers.contains("if-none-match"));
        EXPECT_FALSE(served.server.requests().back().headers.contains("x-evil"));
    }
}

// The kept values are read only from a file that is the user's own and that nobody else can
// change: a file another user put there would steer this user's update prompt and links.
TEST_F(RemoteConfigPlatformTest, KeptFileOfAnotherUserOrOpenToOthersIsIgnored) {
    const QByteArray content = R"({"etag": "\"v1\"", "values": {"k": "kept"}})";
    // Rewrites the file with the same content, then sets the mode under test.
    const auto keep = [&](mode_t mode) {
        QFile file(keptPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(keptPath()).constData(), mode), 0);
    };
    // 0600 gives access to the owner alone, and the file is read.
    keep(0600);
    EXPECT_EQ(started()->getString("k"), QStringLiteral("kept"));
    // 0666 lets anyone write and 0620 lets the group write, so both are refused.
    for (const mode_t mode : {mode_t(0666), mode_t(0620)}) {
        keep(mode);
        AppLogBuffer::instance().clear();
        EXPECT_EQ(started()->getString("k"), QString()) << mode;
        EXPECT_TRUE(logged(
            QStringLiteral("Kept configuration can be changed by other users; ignoring it")));
    }
    // Only root can give a file away.
    if (::geteuid() == 0) {
        keep(0600);
        // Gives the file to a user and group other than root's own, which only the root branch can
        // do.
        ASSERT_EQ(::chown(QFile::encodeName(keptPath()).constData(), 65534, 65534), 0);
        AppLogBuffer::instance().clear();
        EXPECT_EQ(started()->getString("k"), QString());
        EXPECT_TRUE(
            logged(QStringLiteral("Kept configuration belongs to another user; ignoring it")));
    }
}

}  // namespace
}  // namespace kestova
