#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickView>

#include "wiring/injection.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/theme/appearance.h"
#include "main.h"
#include "core/log/app_log_buffer.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

class AppStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        AppLogBuffer::instance().clear();
        view = std::make_unique<QQuickView>();
        view->resize(480, 820);
    }
    void TearDown() override {
        // Reads the app started on a slow store end before the test does: a coroutine still
        // waiting when the program exits would never finish.
        if (slow) {
            slow->delay = 0ms;
            EXPECT_TRUE(test::waitUntil([this] { return slow->pendingReads() == 0; }));
        }
        view.reset();
        ServiceRegistry::instance().reset();
        setPreferencesStore(nullptr);
        AppLanguageScope::setCurrent(AppLanguage::system);
        AppearanceScope::setTheme(AppThemeId::system);
    }
    bool logged(const QString& message) const {
        for (const auto& entry : AppLogBuffer::instance().snapshot()) {
            if (entry.message.startsWith(message)) return true;
        }
        return false;
    }
    bool markerLogged(const QString& message) const {
        for (const auto& entry : AppLogBuffer::instance().snapshot()) {
            if (entry.isSessionMarker && entry.message == message) return true;
        }
        return false;
    }
    QQuickItem* find(const char* name) const {
        return view->rootObject() ? view->rootObject()->findChild<QQuickItem*>(QString::fromLatin1(name)) : nullptr;
    }

    test::TestEnvironment env;
    std::unique_ptr<QQuickView> view;
    std::shared_ptr<test::SlowPreferencesStore> slow;
};

TEST_F(AppStartTest, ShowsTheFirstFrameAndRecordsTheLaunch) {
    test::runTask(appMain(*view, {.preload = 2000ms}));
    ASSERT_NE(view->rootObject(), nullptr);
    EXPECT_TRUE(view->isVisible());
    EXPECT_NE(find("homeLoading"), nullptr);
    EXPECT_TRUE(logged("Initializing dependencies"));
    EXPECT_TRUE(logged("Dependencies initialized"));
    EXPECT_TRUE(logged("Remote configuration platform failed to start"));
    // The cold start runs after the first frame.
    ASSERT_TRUE(test::waitUntil([&] { return markerLogged("app start"); }));
    EXPECT_TRUE(test::waitUntil([&] { return logged("Kestova VPS 5.5.5+203 (app.kestova.vps) launched"); }));
    EXPECT_FALSE(logged("Prefs preload"));
}

TEST_F(AppStartTest, SlowPreferencesFallBackToDefaultsThenApplyLateValues) {
    slow = std::make_shared<test::SlowPreferencesStore>();
    slow->delay = 300ms;
    slow->values.insert("app_language", "ru");
    slow->values.insert("appearance_theme", "terra");
    setPreferencesStore(slow);
    test::runTask(appMain(*view, {.preload = 50ms}));
    EXPECT_TRUE(logged("Prefs preload timed out; falling back to defaults"));
    ASSERT_NE(view->rootObject(), nullptr);  // the first screen shows with the defaults
    EXPECT_EQ(AppearanceScope::theme(), AppThemeId::system);
    QQuickItem* gateBefore = find("appGate");
    ASSERT_NE(gateBefore, nullptr);
    ASSERT_TRUE(test::waitUntil([] { return AppearanceScope::theme() == AppThemeId::terra; }));
    EXPECT_EQ(AppLanguageScope::current(), AppLanguage::russian);
    // The theme change rebuilt the gate.
    ASSERT_TRUE(test::waitUntil([&] { return find("appGate") != nullptr && find("appGate") != gateBefore; }));
}

TEST_F(AppStartTest, FailingPreferencesAndWiringStillShowTheFirstScreen) {
    auto failing = std::make_shared<test::SlowPreferencesStore>();
    failing->failReads = true;
    setPreferencesStore(failing);
    test::runTask(appMain(*view, {.preload = 2000ms}, [] {
        initializeDi();
        throw std::runtime_error("wiring broke");
    }));
    EXPECT_TRUE(logged("Service wiring failed; the UI starts anyway"));
    EXPECT_TRUE(logged("Prefs preload failed; falling back to defaults — store read failed"));
    EXPECT_NE(view->rootObject(), nullptr);
    EXPECT_NE(find("homeLoading"), nullptr);
}

}  // namespace
}  // namespace kestova
