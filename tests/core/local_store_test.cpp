/*
 * Checks that LocalDataSource and VpnRepository give defaults on a new preferences file, keep
 * written values across a simulated restart, and read empty, mistyped or damaged stored data as
 * absent. Each test runs over a TestEnvironment whose store can be reopened over the same file.
 * restartProcess pairs that reopening with a reset of the process-wide IPv6 reset step. The IPv6
 * tests rely on the stored reset-version key being compared with the platform's version and build.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "data/data_sources/local_data_source.h"
#include "data/repositories/vpn_repository.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::runTask;

class LocalStoreTest : public ::testing::Test {
protected:
    // The reset step is kept by a static of LocalDataSource, not by an instance, so it is cleared
    // at both ends of every test to stop one test's step from carrying into the next.
    void SetUp() override { LocalDataSource::resetIpv6StepForNewProcess(); }
    void TearDown() override { LocalDataSource::resetIpv6StepForNewProcess(); }
    // A new process over the same preferences file.
    void restartProcess() {
        env.reopenStore();
        // Without this reset the step already taken earlier in the same test would count as done,
        // and a changed build would never switch IPv6 off.
        LocalDataSource::resetIpv6StepForNewProcess();
    }
    // Declared before local, so it is built first and destroyed last.
    test::TestEnvironment env;
    LocalDataSource local;
};

TEST_F(LocalStoreTest, FreshStoreGivesTheDefaults) {
    // The repository gets its own LocalDataSource, so the defaults are checked both directly and
    // through the repository.
    VpnRepository repo(std::make_shared<LocalDataSource>());
    EXPECT_EQ(runTask(local.getSubscriptionJson()), std::nullopt);
    EXPECT_EQ(runTask(local.getSelectedServerHost()), std::nullopt);
    // These two categories are given only when the key is absent; a stored empty list reads back
    // empty.
    EXPECT_EQ(runTask(repo.getRoutingCategories()), (QStringList{"russian", "banks"}));
    EXPECT_FALSE(runTask(repo.getIpv6SupportStatus()));
    EXPECT_EQ(runTask(repo.getAppearanceTheme()), std::nullopt);
    EXPECT_EQ(runTask(repo.getAppearanceTextScale()), std::nullopt);
    EXPECT_FALSE(runTask(repo.getAppearanceScrollIndicator()));
    EXPECT_EQ(runTask(repo.getAppLanguage()), std::nullopt);
    EXPECT_EQ(runTask(local.getConnectionHistoryJson()), std::nullopt);
}

TEST_F(LocalStoreTest, ValuesSurviveARestart) {
    runTask(local.setSubscriptionJson(QStringLiteral("{\"a\":1}")));
    runTask(local.setSelectedServerHost(QStringLiteral("vless://x|de")));
    // An empty list is written on purpose, so that after the restart it must come back empty
    // rather than as the default categories.
    runTask(local.setRoutingCategories({}));
    runTask(local.setConnectionHistoryJson(QStringLiteral("[]")));
    restartProcess();
    EXPECT_EQ(runTask(local.getSubscriptionJson()), QStringLiteral("{\"a\":1}"));
    EXPECT_EQ(runTask(local.getSelectedServerHost()), QStringLiteral("vless://x|de"));
    EXPECT_EQ(runTask(local.getRoutingCategories()), QStringList{});  // empty stays empty
    EXPECT_EQ(runTask(local.getConnectionHistoryJson()), QStringLiteral("[]"));
}

TEST_F(LocalStoreTest, EmptySelectionRemovesTheKey) {
    runTask(local.setSelectedServerHost(QStringLiteral("a")));
    // An empty QString and nullopt both delete the key instead of storing empty text.
    runTask(local.setSelectedServerHost(QString()));
    EXPECT_EQ(runTask(local.getSelectedServerHost()), std::nullopt);
    runTask(local.setSelectedServerHost(QStringLiteral("a")));
    runTask(local.setSelectedServerHost(std::nullopt));
    EXPECT_EQ(runTask(local.getSelectedServerHost()), std::nullopt);
    // A stored empty text (written by someone else) reads as absent too.
    runTask(env.store->setString(LocalDataSource::selectedServerHostKey, QString()));
    EXPECT_EQ(runTask(local.getSelectedServerHost()), std::nullopt);
}

TEST_F(LocalStoreTest, RemovingTheSubscriptionForgetsTheSelection) {
    runTask(local.setSubscriptionJson(QStringLiteral("{}")));
    runTask(local.setSelectedServerHost(QStringLiteral("id")));
    // The onboarding flag is written straight to the store, so the check below shows that removing
    // the subscription clears it as well as the selection.
    runTask(env.store->setBool(LocalDataSource::onboardingCompletedKey, true));
    runTask(local.removeSubscriptionJson());
    EXPECT_EQ(runTask(local.getSubscriptionJson()), std::nullopt);
    EXPECT_EQ(runTask(local.getSelectedServerHost()), std::nullopt);
    EXPECT_EQ(runTask(env.store->getBool(LocalDataSource::onboardingCompletedKey)), std::nullopt);
}

// The recorded reset version is "version+build". On the first read after a start where it differs
// from the platform's, the switch goes off once and the new value is recorded. For example, build
// 204 gives false once, after which "5.5.5+204" is stored and later sets survive restarts.
TEST_F(LocalStoreTest, Ipv6SwitchResetsOncePerNewVersion) {
    runTask(local.setIpv6SupportStatus(true));
    EXPECT_TRUE(runTask(local.getIpv6SupportStatus()));
    restartProcess();
    EXPECT_TRUE(runTask(local.getIpv6SupportStatus()));  // same version: kept

    env.platform->build = QStringLiteral("204");
    restartProcess();
    EXPECT_FALSE(runTask(local.getIpv6SupportStatus()));  // new build: back to off once
    runTask(local.setIpv6SupportStatus(true));
    EXPECT_TRUE(runTask(local.getIpv6SupportStatus()));
    restartProcess();
    EXPECT_TRUE(runTask(local.getIpv6SupportStatus()));
    EXPECT_EQ(runTask(env.store->getString(LocalDataSource::ipv6ResetVersionKey)),
              QStringLiteral("5.5.5+204"));
}

TEST_F(LocalStoreTest, GetAndSetIssuedTogetherResetOnlyOnce) {
    // The flag is set straight on the store and no reset version is recorded yet, so the first
    // access runs the reset step and would turn it off.
    runTask(env.store->setBool(LocalDataSource::ipv6SupportStatusKey, true));
    // Both wait for the one reset step; the set lands after it and is not undone.
    auto set = local.setIpv6SupportStatus(true);
    auto get = local.getIpv6SupportStatus();
    runTask(std::move(set));
    runTask(std::move(get));
    EXPECT_TRUE(runTask(local.getIpv6SupportStatus()));
}

// The file holds JSON cut off mid-string. The reopened store reads it as empty, and the first
// write moves the old bytes aside unchanged before writing a new file that survives a restart.
TEST_F(LocalStoreTest, DamagedFileGivesDefaultsAndIsKeptAside) {
    {
        QFile file(env.preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"subscription_json\": \"trunc");
    }
    restartProcess();
    EXPECT_EQ(runTask(local.getSubscriptionJson()), std::nullopt);
    runTask(local.setSelectedServerHost(QStringLiteral("x")));
    const QStringList kept = QDir(env.dir.path()).entryList({"preferences.json.damaged-*"});
    ASSERT_EQ(kept.size(), 1);
    QFile aside(env.dir.filePath(kept.first()));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"subscription_json\": \"trunc"));
    restartProcess();
    EXPECT_EQ(runTask(local.getSelectedServerHost()), QStringLiteral("x"));
}

// Each key holds a JSON value of the wrong kind. The reset version matches the platform's
// "5.5.5+203", so the IPv6 reset step does not run and the false result comes from the type check
// alone.
TEST_F(LocalStoreTest, WrongTypesReadAsAbsent) {
    {
        QFile file(env.preferencesPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"routing_geo_categories": "ads", "ipv6_support_status": "yes",
                      "app_language": 5, "appearance_scroll_indicator": [true],
                      "ipv6_reset_version": "5.5.5+203"})");
    }
    restartProcess();
    EXPECT_EQ(runTask(local.getRoutingCategories()), (QStringList{"russian", "banks"}));
    EXPECT_FALSE(runTask(local.getIpv6SupportStatus()));
    EXPECT_EQ(runTask(local.getAppLanguage()), std::nullopt);
    EXPECT_FALSE(runTask(local.getAppearanceScrollIndicator()));
}

TEST_F(LocalStoreTest, FileIsPrivateToTheUser) {
    runTask(local.setSubscriptionJson(QStringLiteral("{}")));
    const auto permissions = QFile::permissions(env.preferencesPath());
    // Only the group and other read bits are checked; the file must not be readable by them.
    EXPECT_FALSE(permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

}  // namespace
}  // namespace kestova
