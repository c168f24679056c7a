#include "core/l10n/app_language.h"


#include "core/l10n/texts_model.h"
#include "core/platform/platform_info.h"
#include "data/repositories/vpn_repository.h"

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
        case AppLanguage::russian: return true;
        case AppLanguage::english: return false;
        case AppLanguage::system: break;
    }
    QStringList locales;
    try {
        locales = platformInfo().preferredLocales();
    } catch (...) {
        return false;
    }
    for (const QString& name : locales) {
        // "ru", "ru-RU", "ru_RU" all carry the language code "ru".
        if (name.section(u'-', 0, 0).section(u'_', 0, 0).compare(u"ru", Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

AppLanguage parseStoredLanguage(const std::optional<QString>& stored) {
    if (stored == QStringLiteral("en")) return AppLanguage::english;
    if (stored == QStringLiteral("ru")) return AppLanguage::russian;
    return AppLanguage::system;
}

AppLanguageService::AppLanguageService(std::shared_ptr<VpnRepository> repository)
    : m_repository(std::move(repository)) {}

QCoro::Task<> AppLanguageService::load() {
    const std::optional<QString> stored = co_await m_repository->getAppLanguage();
    AppLanguageScope::setCurrent(parseStoredLanguage(stored));
}

TextsModel::TextsModel(QObject* parent) : QObject(parent) {
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &TextsModel::languageChanged);
}

int TextsModel::language() const { return AppLanguageScope::instance().currentIndex(); }
bool TextsModel::useRu() const { return appUseRu(); }

}  // namespace kestova
