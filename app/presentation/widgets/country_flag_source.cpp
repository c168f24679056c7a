#include "presentation/widgets/country_flag_source.h"

#include <QFile>

#include "core/build_settings.h"

namespace kestova {

namespace {
// Only a two-letter code becomes part of a path or an address.
bool isTwoLetters(const QString& code) {
    if (code.size() != 2) return false;
    for (QChar c : code) {
        if (!(c >= u'a' && c <= u'z')) return false;
    }
    return true;
}
}  // namespace

bool CountryFlagSource::isBlank(const QString& code) {
    return code.trimmed().isEmpty();
}

QString CountryFlagSource::imageUrl(const QString& code) {
    const QString lower = code.trimmed().toLower();
    if (!isTwoLetters(lower)) return {};
    QString service = settings::flagsUrl();
    if (service.isEmpty()) {
        const QString bundled = QStringLiteral("assets/flags/1x1/%1.svg").arg(lower);
        if (!QFile::exists(QStringLiteral(":/Kestova/") + bundled)) return {};
        return QStringLiteral("image://kestova/") + bundled + QStringLiteral("?round=1");
    }
    while (service.endsWith(u'/')) service.chop(1);
    return service + u'/' + lower + QStringLiteral(".svg");
}

QString CountryFlagSource::badgeText(const QString& code) {
    // A badge has room for a few letters; a long "code" is cut rather than overflowing.
    return code.trimmed().left(3).toUpper();
}

}  // namespace kestova
