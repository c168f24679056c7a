/*
 * Tests how the ad offer configuration is read and the service that loads it. The first table
 * feeds JSON text to AdConfig::fromJsonText and checks which inputs throw, how show is read, and
 * how blank or missing titles and links fall back to the localized "Get a key" text and the
 * website URL. The AdFlow fixture serves a remote config from a local server, keeps its state in a
 * temporary directory and builds a fetcher on top of it. The second table checks which status
 * start ends in for each served value, that start emits exactly one state change and that a second
 * start fetches nothing. The remaining tests cover fetchFresh and the time limit, both while the
 * platform is still starting and when a fetch is slow.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPromise>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include "core/async/async.h"
#include "core/build_settings.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "services/ad_config_service.h"
#include "services/remote_config_fetcher.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::ServedRemoteConfig;
using test::waitUntil;

// True if any buffered log entry begins with the message, so a test can match a fixed prefix
// whatever detail follows it.
bool logged(const QString& message) {
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.startsWith(message)) return true;
    }
    return false;
}

// One table row; when readable is false, parsing must throw and the remaining fields are not
// checked.
struct AdCase {
    const char* name;
    const char* json;
    bool readable;
    bool show;
    const char* titleEn;  // what the button says and where it leads in each language
    const char* titleRu;
    const char* linkEn;
    const char* linkRu;
};
void PrintTo(const AdCase& c, std::ostream* os) {
    *os << c.name;
}

class AdConfigReading : public ::testing::TestWithParam<AdCase> {
protected:
    // Each test sets the language; restoring the system language here keeps it from reaching later
    // tests.
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
};

// "" in the table stands for the fallback: "Get a key" in the application's language, the
// default page.
TEST_P(AdConfigReading, ReadsTheOfferWithItsFallbacks) {
    const AdCase& c = GetParam();
    if (!c.readable) {
        EXPECT_THROW(AdConfig::fromJsonText(QString::fromUtf8(c.json)), std::exception);
        return;
    }
    AppLanguageScope::setCurrent(AppLanguage::english);
    const AdConfig config = AdConfig::fromJsonText(QString::fromUtf8(c.json));
    // Turns an empty string in the table into the expected fallback; e.g. titleEn "" with the
    // fallback "Get a key" expects "Get a key".
    auto orElse = [](const char* text, const QString& fallback) {
        return *text ? QString::fromUtf8(text) : fallback;
    };
    EXPECT_EQ(config.show, c.show);
    // The English title and both links are checked while English is current; the Russian title is
    // checked only after the switch below, against its own fallback.
    EXPECT_EQ(config.title(false), orElse(c.titleEn, QStringLiteral("Get a key")));
    EXPECT_EQ(config.link(false), orElse(c.linkEn, settings::websiteUrl()));
    EXPECT_EQ(config.link(true), orElse(c.linkRu, settings::websiteUrl()));
    AppLanguageScope::setCurrent(AppLanguage::russian);
    EXPECT_EQ(config.title(true), orElse(c.titleRu, QStringLiteral("Получить ключ")));
}

INSTANTIATE_TEST_SUITE_P(
    Ad, AdConfigReading,
    ::testing::Values(
        AdCase{"show_only", R"({"show": true})", true, true, "", "", "", ""},
        AdCase{"hidden", R"({"show": false, "link_en": "https://en"})", true, false, "", "",
               "https://en", ""},
        AdCase{
            "full",
            R"({"show": true, "title_en": " Free key ", "title_ru": "Ключ", "link_en": "https://en",
                   "link_ru": " https://ru "})",
            true, true, "Free key", "Ключ", "https://en", "https://ru"},
        AdCase{"blank_texts_fall_back",
               R"({"show": true, "title_en": "  ", "title_ru": "", "link_en": " "})", true, true,
               "", "", "", ""},
        AdCase{"show_as_text", R"({"show": "true"})", false, false, "", "", "", ""},
        AdCase{"show_missing", R"({"title_en": "Key"})", false, false, "", "", "", ""},
        AdCase{"show_null", R"({"show": null})", false, false, "", "", "", ""},
        AdCase{"title_as_number", R"({"show": true, "title_en": 1})", false, false, "", "", "", ""},
        AdCase{"link_as_array", R"({"show": true, "link_ru": ["https://ru"]})", false, false, "",
               "", "", ""},
        AdCase{"array", R"([{"show": true}])", false, false, "", "", "", ""},
        AdCase{"not_json", R"(show=true)", false, false, "", "", "", ""}));

class AdFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops here if the local config server did not start, before any test relies on it.
        ASSERT_TRUE(served.started);
        // The log is cleared so that logged() sees only this test's entries.
        AppLogBuffer::instance().clear();
        AppLanguageScope::setCurrent(AppLanguage::english);
    }
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
    // Each call builds a new platform that keeps its files in the temporary directory and uses the
    // given Timings, and initializes it against the served options before the fetcher wraps it.
    std::shared_ptr<RemoteConfigFetcher> fetcher() {
        const QString path = dir.path();
        auto platform = std::make_shared<HttpRemoteConfigPlatform>(
            std::make_shared<HttpClient>(), [path] { return path; },
            HttpRemoteConfigPlatform::Timings{std::chrono::hours(1), 60s});
        runTask(platform->initialize(served.options()));
        return std::make_shared<RemoteConfigFetcher>(platform);
    }
    // Stands for a platform start that has already finished.
    static QFuture<void> ready() { return QtFuture::makeReadyFuture(); }

    QTemporaryDir dir;
    ServedRemoteConfig served;
};

struct OfferCase {
    const char* name;
    const char* served;  // nullptr: no parameter
    AdConfigService::Status status;
    const char* title;
    bool warned;
};
void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class AdOffer : public AdFlow, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(AdOffer, StartEndsInOneOfTheOfferStates) {
    const OfferCase& c = GetParam();
    // A null row serves an empty object, so the parameter is absent rather than malformed.
    served.serve(c.served ? nlohmann::json{{"ad_config_key", c.served}} : nlohmann::json::object());
    AdConfigService service(fetcher());
    QSignalSpy changes(&service, &AdConfigService::stateChanged);
    // Before start, the service reports Loading and an empty title.
    EXPECT_EQ(service.status(), AdConfigService::Status::Loading);
    EXPECT_EQ(service.title(false), QString());
    runTask(service.start(ready()));
    EXPECT_EQ(service.status(), c.status);
    // Exactly one state change per start, whatever the outcome.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(service.title(false), QString::fromUtf8(c.title));
    // Only malformed values log the fallback warning: "show_as_text" and "not_json" warn, while an
    // absent parameter falls back to the default silently.
    EXPECT_EQ(logged("Ad config unavailable; using defaults"), c.warned);
    // A second start must not fetch again; the server still counts one request.
    runTask(service.start(ready()));  // once only
    EXPECT_EQ(served.server.requestCount(), 1);
}

// A hidden offer ends as Hidden with an empty title, while a shown one with a blank title is
// Loaded and uses the fallback text.
INSTANTIATE_TEST_SUITE_P(
    Ad, AdOffer,
    ::testing::Values(
        OfferCase{"no_parameter", nullptr, AdConfigService::Status::Default, "Get a key", false},
        OfferCase{"shown", R"({"show": true, "title_en": "Free key"})",
                  AdConfigService::Status::Loaded, "Free key", false},
        OfferCase{"shown_with_blank_title", R"({"show": true, "title_en": " "})",
                  AdConfigService::Status::Loaded, "Get a key", false},
        OfferCase{"hidden", R"({"show": false, "title_en": "Free key"})",
                  AdConfigService::Status::Hidden, "", false},
        OfferCase{"show_as_text", R"({"show": "true"})", AdConfigService::Status::Default,
                  "Get a key", true},
        OfferCase{"not_json", R"(show)", AdConfigService::Status::Default, "Get a key", true}));

// fetchFresh returns the parsed config even when show is false, so the links are still available.
TEST_F(AdFlow, FetchFreshReturnsLinksEvenWhenTheButtonIsHidden) {
    served.serve({{"ad_config_key", R"({"show": false, "link_en": "https://top-up.example"})"}});
    AdConfigService service(fetcher());
    const std::optional<AdConfig> config = runTask(service.fetchFresh());
    ASSERT_TRUE(config.has_value());
    EXPECT_FALSE(config->show);
    EXPECT_EQ(config->link(false), QStringLiteral("https://top-up.example"));
    EXPECT_EQ(service.status(),
              AdConfigService::Status::Loading);  // fetchFresh leaves the state alone
}

TEST_F(AdFlow, StartWaitsForThePlatformAndEndsByTheLimit) {
    served.serve({{"ad_config_key", R"({"show": true, "title_en": "Free key"})"}});
    auto shared = fetcher();
    AdConfigService service(shared, {300ms});
    // Started but never finished until later, this promise stands for a platform that is still
    // starting.
    QPromise<void> platformStart;
    platformStart.start();
    QElapsedTimer clock;
    clock.start();
    // The platform's start alone outlasts the limit: nothing is fetched before it ends, and the
    // offer falls back to the default.
    runTask(service.start(platformStart.future()));
    // start returned only once the limit had passed; 250 ms leaves some margin below the 300 ms
    // limit.
    EXPECT_GE(clock.elapsed(), 250);
    EXPECT_EQ(service.status(), AdConfigService::Status::Default);
    EXPECT_EQ(served.server.requestCount(), 0);
    EXPECT_TRUE(logged("Ad config unavailable; using defaults — no configuration within 300 ms"));
    EXPECT_EQ(service.link(false), settings::websiteUrl());
    // Let the late load end here rather than in a later test.
    platformStart.finish();
    // Finishing the platform's start lets the pending load make its single request.
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() == 1; }));
    // The late fetch succeeds, yet the service stays at Default.
    EXPECT_TRUE(runTask(shared->fetch()));
    EXPECT_EQ(service.status(), AdConfigService::Status::Default);
}

TEST_F(AdFlow, FetchSlowerThanTheLimitEndsInTheDefaultEvenWhenItCompletesLater) {
    served.serve({{"ad_config_key", R"({"show": false})"}});
    // The 600 ms reply delay is longer than the 200 ms limit, so start gives up first.
    served.delayMs = 600;
    AdConfigService service(fetcher(), {200ms});
    QSignalSpy changes(&service, &AdConfigService::stateChanged);
    runTask(service.start(ready()));
    EXPECT_EQ(service.status(), AdConfigService::Status::Default);
    EXPECT_TRUE(logged("Ad config unavailable; using defaults"));
    // The fetch finishes in the background; the offer is not loaded again.
    ASSERT_TRUE(waitUntil([&] { return served.server.requestCount() == 1; }));
    // Sleeping past the 600 ms delay makes sure the late reply has arrived before the final
    // checks.
    test::runTask(async::sleep(700ms));
    EXPECT_EQ(service.status(), AdConfigService::Status::Default);
    // Still only the one change emitted at the timeout.
    EXPECT_EQ(changes.count(), 1);
}

}  // namespace
}  // namespace kestova
