/*
 * Holds the process-wide language choice and decides from it whether Russian texts are shown.
 * AppLanguageService::load reads the stored choice and writes it into AppLanguageScope. appUseRu
 * reads the scope on every call and checks the platform's locales only for the system choice.
 */
#include "core/l10n/app_language.h"

#include "core/platform/app_settings_source.h"
#include "core/platform/platform_info.h"

namespace kestova {

AppLanguageScope& AppLanguageScope::instance() {
    static AppLanguageScope* scope = new AppLanguageScope();  // lives for the whole process
    return *scope;
}

void AppLanguageScope::set(AppLanguage value) {
    if (value == m_value) return;
    m_value = value;
    emit changed();
}

bool appUseRu() {
    switch (AppLanguageScope::current()) {
        case AppLanguage::russian:
            return true;
        case AppLanguage::english:
            return false;
        case AppLanguage::system:
            break;
    }
    QStringList locales;
    try {
        locales = platformInfo().preferredLocales();
    } catch (...) {
        return false;
    }
    // "ru_RU" splits at '-' to "ru_RU", then at '_' to "ru". "RU-ru" also matches because case is
    // ignored; "rus" does not.
    for (const QString& name : locales) {
        // "ru", "ru-RU", "ru_RU" all carry the language code "ru".
        if (name.section(u'-', 0, 0).section(u'_', 0, 0).compare(u"ru", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The comparison is case-sensitive: nullopt, "EN" or any other text maps to system.
AppLanguage parseStoredLanguage(const std::optional<QString>& stored) {
    if (stored == QStringLiteral("en")) return AppLanguage::english;
    if (stored == QStringLiteral("ru")) return AppLanguage::russian;
    return AppLanguage::system;
}

AppLanguageService::AppLanguageService(std::shared_ptr<AppSettingsSource> settings)
    : m_settings(std::move(settings)) {}

QCoro::Task<> AppLanguageService::load() {
    const std::optional<QString> stored = co_await m_settings->getAppLanguage();
    AppLanguageScope::setCurrent(parseStoredLanguage(stored));
}

}  // namespace kestova
