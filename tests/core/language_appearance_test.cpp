/*
 * Tests the process-wide language and appearance scopes and the text table read through S.
 * AppLanguageService and AppearanceService load stored preferences through a VpnRepository into
 * AppLanguageScope and AppearanceScope. Every S:: lookup and AppColors getter then reads the
 * current scope. Changing the scope, or the platform locales when the language is system, changes
 * the next result. Because the scopes outlive each test, fixtures and tests set them back to their
 * defaults when done.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/theme/appearance.h"
#include "data/repositories/vpn_repository.h"
#include "support/fake_platform.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::runTask;

struct LanguageCase {
    std::optional<QString> stored;
    QStringList locales;
    // Whether the loaded language should end up Russian.
    bool russian;
};
void PrintTo(const LanguageCase& c, std::ostream* os) {
    *os << (c.stored ? c.stored->toStdString() : "<none>") << " / "
        << c.locales.join(',').toStdString();
}

class LanguageRule : public ::testing::TestWithParam<LanguageCase> {
protected:
    // The language scope is global, so a case that chose Russian would otherwise carry over into
    // later tests.
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
};

TEST_P(LanguageRule, PicksTheLanguage) {
    const auto& c = GetParam();
    test::TestEnvironment env;
    env.platform->locales = c.locales;
    // The choice is written to the test store under app_language before the service loads.
    if (c.stored) runTask(env.store->setString(QStringLiteral("app_language"), *c.stored));
    AppLanguageService service(
        std::make_shared<VpnRepository>(std::make_shared<LocalDataSource>()));
    runTask(service.load());
    EXPECT_EQ(appUseRu(), c.russian);
    EXPECT_EQ(S::settings(), c.russian ? QStringLiteral("Настройки") : QStringLiteral("Settings"));
}

// A stored ru or en overrides the locales. With nothing stored, Russian is chosen when any listed
// locale is Russian, not only the first, and an empty list gives English. A stored "RU" is not
// recognised, so en-US decides. A stored "de" is not recognised either, and ru_RU with an
// underscore still counts as Russian.
INSTANTIATE_TEST_SUITE_P(L10n, LanguageRule,
                         ::testing::Values(LanguageCase{QStringLiteral("ru"), {"en-US"}, true},
                                           LanguageCase{QStringLiteral("en"), {"ru-RU"}, false},
                                           LanguageCase{std::nullopt, {"en-US", "ru-RU"}, true},
                                           LanguageCase{std::nullopt, {"en-US", "de-DE"}, false},
                                           LanguageCase{std::nullopt, {}, false},
                                           LanguageCase{std::nullopt, {"ru"}, true},
                                           LanguageCase{QStringLiteral("RU"), {"en-US"}, false},
                                           LanguageCase{QStringLiteral("de"), {"ru_RU"}, true}));

TEST(Texts, ParametersAndTheRuleIsEvaluatedOnEveryLookup) {
    test::TestEnvironment env;
    AppLanguageScope::setCurrent(AppLanguage::english);
    EXPECT_EQ(S::logsFilteredOut(3), QStringLiteral("3 entries hidden by filters"));
    EXPECT_EQ(S::pingResult(2, 5), QStringLiteral("2 of 5 available"));
    EXPECT_EQ(S::serverReturnedHttp(503), QStringLiteral("The service returned HTTP 503."));
    EXPECT_EQ(
        S::vpnServiceStartFailed(),
        QStringLiteral("Could not start the VPN service. See \"Connection logs\" for details."));
    AppLanguageScope::setCurrent(AppLanguage::russian);
    EXPECT_EQ(S::logsFilteredOut(3), QStringLiteral("Скрыто фильтрами: 3"));
    EXPECT_EQ(S::pingResult(2, 5), QStringLiteral("Доступно 2 из 5"));
    EXPECT_EQ(S::connectFailed(QStringLiteral("x")), QStringLiteral("Не удалось подключиться: x"));
    // Under the system setting, each lookup re-evaluates the rule, so changing only the platform
    // locales flips the next S::back() result without calling setCurrent.
    AppLanguageScope::setCurrent(AppLanguage::system);
    env.platform->locales = {"ru-RU"};
    EXPECT_EQ(S::back(), QStringLiteral("Назад"));
    env.platform->locales = {"en-GB"};
    EXPECT_EQ(S::back(), QStringLiteral("Back"));
}

// Entries written out here, apart from the table they come from: every text with parameters,
// and plain texts with quotes, dashes and ellipses.
struct TextCase {
    const char* key;
    // Called under each language in turn, so every call reads the scope current at that moment.
    std::function<QString()> text;
    const char* english;
    const char* russian;
};
void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.key;
}

class TextEntries : public ::testing::TestWithParam<TextCase> {
protected:
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
};

TEST_P(TextEntries, ReadTheSameInBothLanguages) {
    const auto& c = GetParam();
    AppLanguageScope::setCurrent(AppLanguage::english);
    // The expected texts are UTF-8 literals and are converted with fromUtf8 before comparing.
    EXPECT_EQ(c.text(), QString::fromUtf8(c.english));
    AppLanguageScope::setCurrent(AppLanguage::russian);
    EXPECT_EQ(c.text(), QString::fromUtf8(c.russian));
}

// The connectFailed and coreVersion rows pass "%1" and "%2" inside their arguments, and these must
// come out literally rather than being filled again.
INSTANTIATE_TEST_SUITE_P(
    L10n, TextEntries,
    ::testing::Values(
        TextCase{"protectedTitle", [] { return S::protectedTitle(); }, "Protected", "Защищено"},
        TextCase{"settingsSectionVpn", [] { return S::settingsSectionVpn(); }, "VPN", "VPN"},
        TextCase{"importingSubscription", [] { return S::importingSubscription(); },
                 "Loading configuration…", "Загружаем конфигурацию…"},
        TextCase{"vpnServiceStartFailed", [] { return S::vpnServiceStartFailed(); },
                 "Could not start the VPN service. See \"Connection logs\" for details.",
                 "Не удалось запустить службу VPN. Подробности — в «Логах подключения»."},
        TextCase{"subscriptionUrlMissing", [] { return S::subscriptionUrlMissing(); },
                 "No subscription link saved — add one to refresh the list.",
                 "Ссылка на подписку не сохранена — добавьте её, чтобы обновлять список."},
        TextCase{"serverReturnedHttp", [] { return S::serverReturnedHttp(404); },
                 "The service returned HTTP 404.", "Сервис вернул HTTP 404."},
        // An argument's own "%1" is not filled again.
        TextCase{"connectFailed", [] { return S::connectFailed(QStringLiteral("port %1 busy")); },
                 "Could not connect: port %1 busy", "Не удалось подключиться: port %1 busy"},
        TextCase{"trafficRemaining", [] { return S::trafficRemaining(QStringLiteral("1.50 GiB")); },
                 "1.50 GiB left", "Осталось 1.50 GiB"},
        TextCase{"pingResult", [] { return S::pingResult(12, 1500); }, "12 of 1500 available",
                 "Доступно 12 из 1500"},
        TextCase{"appVersion", [] { return S::appVersion(QStringLiteral("5.5.5 (203)")); },
                 "Version 5.5.5 (203)", "Версия 5.5.5 (203)"},
        TextCase{"coreVersion", [] { return S::coreVersion(QStringLiteral("%2")); }, "Xray core %2",
                 "Ядро Xray %2"},
        TextCase{"logsFilteredOut", [] { return S::logsFilteredOut(0); },
                 "0 entries hidden by filters", "Скрыто фильтрами: 0"}));

TEST(LanguageScope, NotifiesOnlyOnChange) {
    int notified = 0;
    auto c = QObject::connect(&AppLanguageScope::instance(), &AppLanguageScope::changed,
                              [&] { ++notified; });
    // Expects the scope to start at system, as the other fixtures leave it, so this call is no
    // change; the changes to english and back to system give 2.
    AppLanguageScope::setCurrent(AppLanguage::system);
    AppLanguageScope::setCurrent(AppLanguage::english);
    AppLanguageScope::setCurrent(AppLanguage::english);
    AppLanguageScope::setCurrent(AppLanguage::system);
    // Disconnecting keeps the lambda, which captures a local, from running after the test returns.
    QObject::disconnect(c);
    EXPECT_EQ(notified, 2);
}

struct AppearanceCase {
    QHash<QString, QVariant> stored;
    AppThemeId theme;
    AppTextScale scale;
    bool scrollIndicator;
};
void PrintTo(const AppearanceCase& c, std::ostream* os) {
    *os << c.stored.size() << " stored values";
}

class AppearanceLoad : public ::testing::TestWithParam<AppearanceCase> {
protected:
    // Resets all three settings, since AppearanceScope is global and a case may change any of
    // them.
    void TearDown() override {
        AppearanceScope::setTheme(AppThemeId::system);
        AppearanceScope::setTextScale(AppTextScale::normal);
        AppearanceScope::setScrollIndicator(false);
    }
};

TEST_P(AppearanceLoad, ReadsTheStoredChoices) {
    const auto& c = GetParam();
    test::TestEnvironment env;
    for (auto it = c.stored.begin(); it != c.stored.end(); ++it) {
        // Bool values go through setBool and everything else as strings, matching how each key is
        // stored.
        if (it.value().typeId() == QMetaType::Bool) {
            runTask(env.store->setBool(it.key(), it.value().toBool()));
        } else {
            runTask(env.store->setString(it.key(), it.value().toString()));
        }
    }
    AppearanceService service(std::make_shared<VpnRepository>(std::make_shared<LocalDataSource>()));
    runTask(service.load());
    EXPECT_EQ(AppearanceScope::theme(), c.theme);
    EXPECT_EQ(AppearanceScope::textScale(), c.scale);
    EXPECT_EQ(AppearanceScope::scrollIndicator(), c.scrollIndicator);
}

// With nothing stored, the results are system, normal and no scroll indicator. Values must match
// exactly: "Aurora" with a capital and the unknown scale "medium" both fall back to the defaults,
// and a key left unstored keeps its default.
INSTANTIATE_TEST_SUITE_P(
    Theme, AppearanceLoad,
    ::testing::Values(
        AppearanceCase{{}, AppThemeId::system, AppTextScale::normal, false},
        AppearanceCase{{{"appearance_theme", "aurora"},
                        {"appearance_text_scale", "large"},
                        {"appearance_scroll_indicator", true}},
                       AppThemeId::aurora,
                       AppTextScale::large,
                       true},
        AppearanceCase{{{"appearance_theme", "terra"}, {"appearance_text_scale", "small"}},
                       AppThemeId::terra,
                       AppTextScale::small,
                       false},
        AppearanceCase{{{"appearance_theme", "Aurora"}, {"appearance_text_scale", "medium"}},
                       AppThemeId::system,
                       AppTextScale::normal,
                       false}));

TEST(Appearance, FailedReadSetsNothing) {
    auto store = std::make_shared<test::SlowPreferencesStore>();
    store->values.insert("appearance_theme", "terra");
    // The store holds a theme but fails every read, so load must throw.
    store->failReads = true;
    // Installed as the global store and cleared at the end, so later tests do not read through it.
    setPreferencesStore(store);
    AppearanceService service(std::make_shared<VpnRepository>(std::make_shared<LocalDataSource>()));
    EXPECT_THROW(runTask(service.load()), std::runtime_error);
    // The failed load leaves the default theme instead of the stored terra.
    EXPECT_EQ(AppearanceScope::theme(), AppThemeId::system);
    setPreferencesStore(nullptr);
}

TEST(Appearance, PalettesFollowTheTheme) {
    AppearanceScope::setTheme(AppThemeId::terra);
    // Colours are compared as packed 32-bit rgba() values, so any change to a palette entry, alpha
    // included, shows up here.
    EXPECT_EQ(AppColors::separator().rgba(), 0x24FFDEC8u);
    EXPECT_EQ(AppColors::connectedGreen().rgba(), 0xFF8FBF6Au);
    EXPECT_EQ(AppColors::primaryBegin().rgba(), 0xFFFFB347u);
    EXPECT_EQ(AppColors::primaryEnd().rgba(), 0xFFD4452Cu);
    AppearanceScope::setTheme(AppThemeId::aurora);
    EXPECT_EQ(AppColors::background().rgba(), 0xFF0B1A24u);
    EXPECT_EQ(AppColors::disconnectedRed().rgba(), 0xFFFF6B6Bu);
    // Setting system last also leaves the global scope at its default for later tests.
    AppearanceScope::setTheme(AppThemeId::system);
    EXPECT_EQ(AppColors::background().rgba(), 0xFF200F30u);
    EXPECT_EQ(AppColors::separator().rgba(), 0x1FFFFFFFu);
    EXPECT_EQ(AppColors::secondaryGray().rgba(), 0xFF7C7F90u);
}

}  // namespace
}  // namespace kestova
