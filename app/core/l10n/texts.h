#pragma once

#include <QString>

#include "core/l10n/texts_table.h"

namespace kestova {

// Every user-facing text, in English or Russian as appUseRu() decides on each call. One accessor
// per entry of the table in texts_table.h, named like its key.
class S {
public:
#define KESTOVA_TEXT_DECLARATION(key, en, ru) static QString key();
#define KESTOVA_FORMAT_DECLARATION(key, params, args, en, ru) static QString key params;
    KESTOVA_TEXTS(KESTOVA_TEXT_DECLARATION, KESTOVA_FORMAT_DECLARATION)
#undef KESTOVA_TEXT_DECLARATION
#undef KESTOVA_FORMAT_DECLARATION
};

}  // namespace kestova
