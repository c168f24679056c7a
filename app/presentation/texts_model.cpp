/*
 * Relays the shared language scope to screens: its change signal becomes languageChanged, so every
 * text property and the index are re-read together.
 */
#include "presentation/texts_model.h"

#include "core/l10n/app_language.h"

namespace kestova {

TextsModel::TextsModel(QObject* parent) : QObject(parent) {
    connect(&AppLanguageScope::instance(), &AppLanguageScope::changed, this,
            &TextsModel::languageChanged);
}

int TextsModel::language() const {
    return AppLanguageScope::instance().currentIndex();
}
bool TextsModel::useRu() const {
    return appUseRu();
}

}  // namespace kestova
