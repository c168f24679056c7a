#pragma once

#include <QObject>
#include <QQmlEngine>

#include "core/l10n/texts.h"
#include "core/l10n/texts_table.h"

// One property per plain text and one function per text with parameters, expanded from the
// text table. moc expands these macros too, but only when it finds texts_table.h on its include
// path (otherwise it silently lists nothing); the model's test compares its meta-object with the
// table.
#define KESTOVA_TEXT_PROPERTY(key, en, ru) Q_PROPERTY(QString key READ key NOTIFY languageChanged)
#define KESTOVA_TEXT_GETTER(key, en, ru) \
    QString key() const {                \
        return S::key();                 \
    }
#define KESTOVA_FORMAT_FUNCTION(key, params, args, en, ru) \
    Q_INVOKABLE QString key params const {                 \
        return S::key args;                                \
    }
#define KESTOVA_NO_TEXT(...)

namespace kestova {

// The text table for screens. Properties notify when the language changes; the functions with
// arguments read `language` too, so bind them as `S.language, S.pingResult(a, b)` to refresh.
class TextsModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(S)
    QML_SINGLETON
    Q_PROPERTY(int language READ language NOTIFY languageChanged)
    KESTOVA_TEXTS(KESTOVA_TEXT_PROPERTY, KESTOVA_NO_TEXT)

public:
    explicit TextsModel(QObject* parent = nullptr);
    int language() const;
    Q_INVOKABLE bool useRu() const;

    KESTOVA_TEXTS(KESTOVA_TEXT_GETTER, KESTOVA_FORMAT_FUNCTION)

signals:
    void languageChanged();
};

}  // namespace kestova

#undef KESTOVA_TEXT_PROPERTY
#undef KESTOVA_TEXT_GETTER
#undef KESTOVA_FORMAT_FUNCTION
#undef KESTOVA_NO_TEXT
