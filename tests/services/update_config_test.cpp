/*
 * Tests the update check end to end: version parsing and comparison, reading the update
 * configuration JSON with its defaults, and a RemoteConfigFetcher over an HttpRemoteConfigPlatform
 * that polls a locally served configuration while UpdateConfigService turns the text under
 * update_config_key into a status. The UpdateFlow fixture keeps one temporary directory as the
 * platform's store, so a platform created later in the same test reads what an earlier one kept.
 * Results are checked through the service status, its stateChanged signal, the served request
 * count and messages in the process-wide AppLogBuffer, which SetUp clears so each test sees only
 * its own warnings.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/log/app_log_buffer.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "services/remote_config_fetcher.h"
#include "services/update_config_service.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ServedRemoteConfig;
using test::waitUntil;

// Matches by prefix, so a check on a message also passes when the code appends a cause after a
// dash, as in "Remote Config fetch failed — request timed out".
bool logged(const QString& message) {
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.startsWith(message)) return true;
    }
    return false;
}

// --- version comparison ---

struct VersionCase {
    const char* installed;
    const char* required;
    bool older;
};
void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << '"' << c.installed << "\" vs \"" << c.required << '"';
}

// Each VersionCase runs once; PrintTo above makes gtest name a failing case by its two version
// texts instead of raw bytes.
class VersionComparison : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionComparison, InstalledIsOlderOnlyWhenBothAreVersions) {
    const VersionCase& c = GetParam();
    // Installed counts as older only when both texts parse as versions. Missing trailing parts
    // count as zero, and a "+" or "-" suffix is cut off. So "5.5.5" vs "5.5.5.0.0.0.1" compares 0
    // with 1 in the seventh part and gives true. An unparsable side, such as "v5.6", "5..6" or a
    // part too large for qint64, gives false.
    EXPECT_EQ(UpdateConfigService::_isOlder(QString::fromUtf8(c.installed),
                                            QString::fromUtf8(c.required)),
              c.older);
}

INSTANTIATE_TEST_SUITE_P(
    Update, VersionComparison,
    ::testing::Values(
        VersionCase{"5.5.9", "5.6", true}, VersionCase{"5.5.5+203", "5.6", true},
        VersionCase{"5.5.5+203", "5.5.5", false}, VersionCase{"5.5.5", "5.5.5.0", false},
        VersionCase{"5.5.5.0.0", "5.5.5", false}, VersionCase{"5.5.5", "5.5.5.1", true},
        VersionCase{"5.6", "5.5.9", false}, VersionCase{"5.10", "5.9", false},
        VersionCase{"5.9", "5.10", true}, VersionCase{"5.5.5", "5.6-beta", true},
        VersionCase{"5.6.0", "5.6-beta", false}, VersionCase{"5.5.5", "5.6-beta+7", true},
        VersionCase{"5.5.5", " 5.6 ", true}, VersionCase{"5.5.5", "v5.6", false},
        VersionCase{"5.5.5", "5.6a", false}, VersionCase{"5.5.5", "5..6", false},
        VersionCase{"5.5.5", "5.6.", false}, VersionCase{"5.5.5", "", false},
        VersionCase{"5.5.5", "+5.6", false}, VersionCase{"5.5.5", "-", false},
        VersionCase{"", "5.6", false}, VersionCase{"dev", "5.6", false},
        VersionCase{"5.5.5", "99999999999999999999", false},
        VersionCase{"5.5.5", "5.5.5.0.0.0.1", true}));

TEST(UpdateVersion, ParseIgnoresSuffixesAndRejectsNonNumbers) {
    // The part before "+" is kept, so build metadata never affects the result.
    EXPECT_EQ(UpdateConfigService::_parseVersion("5.5.5+203"), QList<qint64>({5, 5, 5}));
    // Surrounding spaces are trimmed first, then the text is cut at the first "-", leaving "5.6".
    EXPECT_EQ(UpdateConfigService::_parseVersion(" 5.6-beta.2 "), QList<qint64>({5, 6}));
    EXPECT_EQ(UpdateConfigService::_parseVersion("v5.6"), std::nullopt);
    EXPECT_EQ(UpdateConfigService::_parseVersion("5.-6"),
              std::nullopt);  // cut at "-": "5." has an empty part
}

// --- the update configuration object ---

struct ConfigCase {
    const char* name;
    const char* json;
    bool readable;
    bool mandatory;
    const char* title;
    const char* storeUrl;
};
void PrintTo(const ConfigCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateConfigReading : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(UpdateConfigReading, ReadsTypesAndDefaults) {
    const ConfigCase& c = GetParam();
    if (!c.readable) {
        // Any member of the wrong JSON type, or a top level that is not an object, must throw
        // rather than fall back to a default.
        EXPECT_THROW(UpdateConfig::fromJsonText(QString::fromUtf8(c.json)), std::exception);
        return;
    }
    const UpdateConfig config = UpdateConfig::fromJsonText(QString::fromUtf8(c.json));
    EXPECT_EQ(config.isMandatory, c.mandatory);
    EXPECT_EQ(config.dialogTitle, QString::fromUtf8(c.title));
    // resolveStoreUrl prefers the Windows address when it is non-empty and otherwise falls back to
    // accept_button_url; macOS-only addresses give an empty result, as the cases below show.
    EXPECT_EQ(config.resolveStoreUrl(), QString::fromUtf8(c.storeUrl));
}

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateConfigReading,
    ::testing::Values(
        ConfigCase{"empty_object", "{}", true, false, "Необходимо обновиться", ""},
        ConfigCase{"nulls_keep_defaults",
                   R"({"is_mandatory": null, "dialog_title": null, "version": null})", true, false,
                   "Необходимо обновиться", ""},
        ConfigCase{
            "given",
            R"({"is_mandatory": true, "dialog_title": "Update", "accept_button_url": "https://g"})",
            true, true, "Update", "https://g"},
        ConfigCase{
            "windows_address_first",
            R"({"accept_button_url": "https://g", "accept_button_url_windows": "https://w"})", true,
            false, "Необходимо обновиться", "https://w"},
        ConfigCase{"empty_windows_address_falls_back",
                   R"({"accept_button_url": "https://g", "accept_button_url_windows": ""})", true,
                   false, "Необходимо обновиться", "https://g"},
        ConfigCase{"other_platforms_only", R"({"accept_button_url_macos": "https://m"})", true,
                   false, "Необходимо обновиться", ""},
        ConfigCase{"unknown_members_ignored", R"({"extra": [1, 2]})", true, false,
                   "Необходимо обновиться", ""},
        ConfigCase{"mandatory_as_text", R"({"is_mandatory": "true"})", false, false, "", ""},
        ConfigCase{"mandatory_as_number", R"({"is_mandatory": 1})", false, false, "", ""},
        ConfigCase{"version_as_number", R"({"version": 5.6})", false, false, "", ""},
        ConfigCase{"title_as_object", R"({"dialog_title": {}})", false, false, "", ""},
        ConfigCase{"address_as_bool", R"({"accept_button_url_windows": false})", false, false, "",
                   ""},
        ConfigCase{"array", R"([{"version": "5.6"}])", false, false, "", ""},
        ConfigCase{"text", R"("5.6")", false, false, "", ""},
        ConfigCase{"not_json", R"({version: 5.6})", false, false, "", ""}));

// Pins the default texts that a configuration carrying only a version gets; the body text defaults
// to empty and the store address to no value at all.
TEST(UpdateConfigDefaults, OnlyVersionGivesTheRussianDefaults) {
    const UpdateConfig config = UpdateConfig::fromJsonText(R"({"version": "5.6"})");
    EXPECT_FALSE(config.isMandatory);
    EXPECT_EQ(config.dialogTitle, QStringLiteral("Необходимо обновиться"));
    EXPECT_EQ(config.acceptButtonText, QStringLiteral("Обновить"));
    EXPECT_EQ(config.cancelButtonText, QStringLiteral("Позже"));
    EXPECT_EQ(config.dialogBodyText, QString());
    EXPECT_EQ(config.version, QStringLiteral("5.6"));
    EXPECT_EQ(config.acceptButtonUrl, std::nullopt);
}

// --- the fetcher and the update check against a served configuration ---

class UpdateFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The served configuration binds a local port; without it every later request would fail,
        // so the test stops here.
        ASSERT_TRUE(served.started);
        AppLogBuffer::instance().clear();
    }
    // The one-hour default poll keeps a platform from polling again during a test; only tests that
    // need polling pass a short interval.
    std::shared_ptr<HttpRemoteConfigPlatform> platform(std::chrono::milliseconds poll = 1h) {
        const QString path = dir.path();
        // The storage lambda returns the same fixture directory for every platform made in one
        // test, which is what lets a later platform find values kept by an earlier run.
        return std::make_shared<HttpRemoteConfigPlatform>(
            std::make_shared<HttpClient>(), [path] { return path; },
            HttpRemoteConfigPlatform::Timings{poll, 60s});
    }
    std::shared_ptr<HttpRemoteConfigPlatform> started(std::chrono::milliseconds poll = 1h) {
        auto p = platform(poll);
        // initialize takes the address and other settings from the served configuration, so the
        // platform starts against the local server.
        runTask(p->initialize(served.options()));
        return p;
    }
    static nlohmann::json update(const nlohmann::json& config) {
        // The update configuration is stored as a JSON string inside the served object, not as a
        // nested object, hence dump().
        return {{"update_config_key", config.dump()}};
    }

    test::TestEnvironment env;  // installed version 5.5.5+203
    QTemporaryDir dir;
    ServedRemoteConfig served;
};

// Runs the fetch deduplication and the time-out through the same fetcher class, with a 300 ms
// server delay first and 3000 ms later.
TEST_F(UpdateFlow, FetcherSharesOneFetchAndAppliesItsTimeOut) {
    served.serve({{"k", "v"}});
    served.delayMs = 300;
    // The first timing is the fetch time-out, here 2 s, well above the 300 ms delay, so both
    // callers succeed.
    RemoteConfigFetcher fetcher(started(), {2s, 0ms});
    // Two callers while one fetch runs: one request.
    auto first = fetcher.fetch();
    auto second = fetcher.fetch();
    EXPECT_TRUE(runTask(std::move(first)));
    EXPECT_TRUE(runTask(std::move(second)));
    // The second fetch started while the first was still waiting for the delayed answer, so it
    // joined that request instead of sending another.
    EXPECT_EQ(served.server.requestCount(), 1);
    EXPECT_EQ(fetcher.platform()->getString("k"), QStringLiteral("v"));
    // The next call fetches anew.
    EXPECT_TRUE(runTask(fetcher.fetch()));
    EXPECT_EQ(served.server.requestCount(), 2);

    // The fetcher's time-out bounds the fetch; a failure is a warning and false.
    RemoteConfigFetcher impatient(started(), {100ms, 0ms});
    served.delayMs = 3000;
    // With a 100 ms time-out against a 3000 ms delay, the fetch must end as false well within the
    // 2 s runTask limit.
    EXPECT_FALSE(runTask(impatient.fetch(), 2s));
    EXPECT_TRUE(logged("Remote Config fetch failed — request timed out"));
}

TEST_F(UpdateFlow, ServedConfigurationChangingFromNoneToRequiredRaisesTheUpdate) {
    served.serve({{"ad_config_key", R"({"show": true})"}});
    // A 30 ms poll lets the test observe several polls and served changes within a few hundred
    // milliseconds.
    auto fetcherPlatform = started(30ms);
    UpdateConfigService service(std::make_shared<RemoteConfigFetcher>(fetcherPlatform));
    QSignalSpy changes(&service, &UpdateConfigService::stateChanged);
    EXPECT_EQ(service.status(), UpdateConfigService::Status::Idle);
    runTask(service.start());
    EXPECT_EQ(service.status(), UpdateConfigService::Status::NoUpdate);
    // The single signal is the move from Idle to NoUpdate made by start.
    EXPECT_EQ(changes.count(), 1);
    // Unchanged polls (answered 304) notify nothing.
    const int polled = served.server.requestCount();
    // Waiting for three more requests proves polling goes on while nothing changes.
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() >= polled + 3; }));
    EXPECT_EQ(changes.count(), 1);
    // The last poll sent the served ETag, which is how the server can answer 304.
    EXPECT_EQ(served.server.requests().back().headers.value("if-none-match"), served.etag);
    // New values that still require nothing: evaluated again, but the state stays and
    // nothing is announced.
    served.serve(update({{"version", "5.5.5"}}));
    ASSERT_TRUE(
        waitUntil([&] { return !fetcherPlatform->getString("update_config_key").isEmpty(); }));
    EXPECT_EQ(service.status(), UpdateConfigService::Status::NoUpdate);
    EXPECT_EQ(changes.count(), 1);

    served.serve(update({{"version", "5.6"}, {"dialog_body_text", "New servers"}}));
    ASSERT_TRUE(
        waitUntil([&] { return service.status() == UpdateConfigService::Status::Required; }));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(service.mandatory());
    EXPECT_EQ(service.dialogTitle(), QStringLiteral("Необходимо обновиться"));
    EXPECT_EQ(service.cancelButtonText(), QStringLiteral("Позже"));
    EXPECT_EQ(service.dialogBodyText(), QStringLiteral("New servers"));
    // Reading through the Qt property system checks that status is exposed as a property, not only
    // as a method.
    EXPECT_EQ(service.property("status").value<UpdateConfigService::Status>(),
              UpdateConfigService::Status::Required);

    // Once required, the update stays as it is for the process.
    served.serve(update({{"version", "5.7"}, {"is_mandatory", true}}));
    const int later = served.server.requestCount();
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() >= later + 3; }));
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(service.mandatory());
    runTask(service.start());  // once only
    EXPECT_EQ(changes.count(), 2);
}

struct StartCase {
    const char* name;
    // nullptr serves an empty object, so the key is absent; an empty string serves the key with
    // empty text.
    const char* served;  // the update configuration text; nullptr: no parameter
    UpdateConfigService::Status status;
    const char* warning;
};
void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateStart : public UpdateFlow, public ::testing::WithParamInterface<StartCase> {};

TEST_P(UpdateStart, EvaluatesTheServedConfiguration) {
    const StartCase& c = GetParam();
    served.serve(c.served ? nlohmann::json{{"update_config_key", c.served}}
                          : nlohmann::json::object());
    UpdateConfigService service(std::make_shared<RemoteConfigFetcher>(started()));
    runTask(service.start());
    EXPECT_EQ(service.status(), c.status);
    if (c.warning) {
        EXPECT_TRUE(logged(QString::fromUtf8(c.warning)));
    } else {
        // Cases without a warning expect an empty log, so a silent NoUpdate must not log anything.
        EXPECT_EQ(AppLogBuffer::instance().length(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Update, UpdateStart,
    ::testing::Values(
        StartCase{"no_parameter", nullptr, UpdateConfigService::Status::NoUpdate, nullptr},
        StartCase{"empty_parameter", "", UpdateConfigService::Status::NoUpdate, nullptr},
        StartCase{"older", R"({"version": "5.6"})", UpdateConfigService::Status::Required, nullptr},
        StartCase{"same_with_trailing_zero", R"({"version": "5.5.5.0"})",
                  UpdateConfigService::Status::NoUpdate, nullptr},
        StartCase{"beta", R"({"version": "5.6-beta"})", UpdateConfigService::Status::Required,
                  nullptr},
        StartCase{"letter_in_front", R"({"version": "v5.6"})",
                  UpdateConfigService::Status::NoUpdate, nullptr},
        StartCase{"not_json", "5.6", UpdateConfigService::Status::NoUpdate,
                  "Failed to parse update_config_key; skipping update check"},
        StartCase{"wrong_type", R"({"version": "5.6", "is_mandatory": "yes"})",
                  UpdateConfigService::Status::NoUpdate,
                  "Failed to parse update_config_key; skipping update check"}));

TEST_F(UpdateFlow, FailedFetchMeansNoUpdateUnlessAnEarlierRunKeptOne) {
    // Listening on port 0 gets a free local port, and closing it right away leaves an address that
    // refuses connections.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    RemoteConfigOptions offline;
    offline.endpoint = QStringLiteral("http://127.0.0.1:%1/config").arg(closed.serverPort());
    closed.close();

    // Nothing kept: no update.
    auto first = platform();
    runTask(first->initialize(offline));
    // The shared store is still empty here, so the failed fetch has nothing to fall back on.
    UpdateConfigService without(std::make_shared<RemoteConfigFetcher>(first));
    runTask(without.start());
    EXPECT_EQ(without.status(), UpdateConfigService::Status::NoUpdate);
    EXPECT_TRUE(logged("Remote Config fetch failed"));

    // A run that reached the server keeps the requirement for the next start without network.
    served.serve(update({{"version", "5.6"}, {"is_mandatory", true}}));
    // This run reaches the server and writes the mandatory 5.6 requirement into the shared store.
    UpdateConfigService online(std::make_shared<RemoteConfigFetcher>(started()));
    runTask(online.start());
    ASSERT_EQ(online.status(), UpdateConfigService::Status::Required);

    auto next = platform();
    // A fresh platform over the same directory, offline again, so only the stored values are
    // available.
    runTask(next->initialize(offline));
    UpdateConfigService restarted(std::make_shared<RemoteConfigFetcher>(next));
    runTask(restarted.start());
    // The status comes from the values kept by the online run, including is_mandatory.
    EXPECT_EQ(restarted.status(), UpdateConfigService::Status::Required);
    EXPECT_TRUE(restarted.mandatory());
}

TEST_F(UpdateFlow, UnconfiguredPlatformEndsInNoUpdate) {
    UpdateConfigService service(std::make_shared<RemoteConfigFetcher>(
        std::make_shared<UnconfiguredRemoteConfigPlatform>()));
    runTask(service.start());
    EXPECT_EQ(service.status(), UpdateConfigService::Status::NoUpdate);
    // The unconfigured platform makes the fetch fail with its own reason, which the service logs
    // and then treats as no update.
    EXPECT_TRUE(logged("Remote Config fetch failed — remote configuration is not configured"));
}

TEST_F(UpdateFlow, FailingVersionQueryIsAStartFailure) {
    served.serve(update({{"version", "5.6"}}));
    // With the fake platform failing, the installed version cannot be read, so start must give up
    // even though 5.6 is served.
    env.platform->failing = true;
    UpdateConfigService service(std::make_shared<RemoteConfigFetcher>(started()));
    runTask(service.start());
    EXPECT_EQ(service.status(), UpdateConfigService::Status::NoUpdate);
    EXPECT_TRUE(
        logged("UpdateConfigService start failed; skipping update check — platform query failed"));
}

}  // namespace
}  // namespace kestova
