/*
 * Defines each S accessor by expanding the text table with definition macros. Each accessor picks
 * its English or Russian literal at call time, and format accessors then fill in their arguments.
 */
#include "core/l10n/texts.h"

#include "core/l10n/app_language.h"

namespace kestova {

namespace {

QString pick(QString en, QString ru) {
    return appUseRu() ? ru : en;
}

// Numbers become plain decimals, so serverReturnedHttp(404) gives "The service returned HTTP
// 404."; strings pass through as they are.
QString argumentText(int value) {
    return QString::number(value);
}
const QString& argumentText(const QString& value) {
    return value;
}

// Fills %1, %2 … in one pass, so a "%1" inside an argument is inserted as it stands.
template <typename... Args>
QString fill(const QString& text, const Args&... args) {
    return text.arg(argumentText(args)...);
}

}  // namespace

// Strips the parentheses from a table entry's argument list, turning (available, total) into
// available, total for the call to fill.
#define KESTOVA_UNPARENTHESIZE(...) __VA_ARGS__
#define KESTOVA_TEXT_DEFINITION(key, en, ru)                 \
    QString S::key() {                                       \
        return pick(QStringLiteral(en), QStringLiteral(ru)); \
    }
#define KESTOVA_FORMAT_DEFINITION(key, params, args, en, ru)                                    \
    QString S::key params {                                                                     \
        return fill(pick(QStringLiteral(en), QStringLiteral(ru)), KESTOVA_UNPARENTHESIZE args); \
    }

KESTOVA_TEXTS(KESTOVA_TEXT_DEFINITION, KESTOVA_FORMAT_DEFINITION)

}  // namespace kestova
