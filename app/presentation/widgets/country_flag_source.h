#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace kestova {

// Where a country flag comes from. By default the flags bundled with the program, so that
// they show offline and no server list leaves the machine; with a flag service configured
// (KESTOVA_FLAGS_URL), that service's "/<code>.svg".
class CountryFlagSource : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(FlagSource)
    QML_SINGLETON

public:
    explicit CountryFlagSource(QObject* parent = nullptr) : QObject(parent) {}

    // Blank after trimming: the flag shows the globe instead.
    Q_INVOKABLE static bool isBlank(const QString& code);
    // The image to load, or "" when there is none to try (a code that is not two ASCII
    // letters, or a bundled set without that country): the code badge stays.
    Q_INVOKABLE static QString imageUrl(const QString& code);
    // The text of the badge shown while the image loads or when it fails.
    Q_INVOKABLE static QString badgeText(const QString& code);
};

}  // namespace kestova
