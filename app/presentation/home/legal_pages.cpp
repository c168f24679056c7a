/*
 * Builds the privacy and terms addresses from the configured website and the current language, and
 * supplies the footer sentence in five pieces: lead, privacy name, joiner, terms name and full
 * stop. Every getter reads the language at call time. languageChanged only relays the language
 * scope's signal, so bindings re-read.
 */
#include "presentation/home/legal_pages.h"

#include "core/build_settings.h"
#include "core/l10n/app_language.h"

namespace kestova {

namespace {
// The Russian pages are the site's default; the English ones live under "/en".
QString page(const QString& path) {
    // Trailing slashes are stripped so the joined path never doubles one: a base "X//" in English
    // gives "X/en/privacy-policy".
    QString base = settings::websiteUrl();
    while (base.endsWith(u'/')) base.chop(1);
    // The language is read on each call, so addresses built before a switch keep the old prefix.
    return base + (appUseRu() ? QString() : QStringLiteral("/en")) + path;
}
}  // namespace

LegalPages::LegalPages(QObject* parent) : QObject(parent) {
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &LegalPages::languageChanged);
}

QString LegalPages::privacyUrl() {
    return page(QStringLiteral("/privacy-policy"));
}
QString LegalPages::termsUrl() {
    return page(QStringLiteral("/terms-of-service"));
}

QString LegalPages::footerLead() {
    return appUseRu() ? QStringLiteral(
                            "Мы не храним личные данные, при сбое отправляются "
                            "анонимные технические данные. Продолжая, вы принимаете ")
                      : QStringLiteral(
                            "We don't store personal data; if a crash occurs, "
                            "anonymized technical data is sent. By continuing, you "
                            "accept the ");
}
QString LegalPages::footerPrivacy() {
    return appUseRu() ? QStringLiteral("Политику конфиденциальности")
                      : QStringLiteral("Privacy Policy");
}
QString LegalPages::footerJoin() {
    return appUseRu() ? QStringLiteral(" и ") : QStringLiteral(" and ");
}
QString LegalPages::footerTerms() {
    return appUseRu() ? QStringLiteral("Условия использования")
                      : QStringLiteral("Terms of Service");
}
// The full stop is the same in both languages.
QString LegalPages::footerEnd() {
    return QStringLiteral(".");
}

}  // namespace kestova
