#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace kestova {

// What differs between platforms on the home screens. Each builder is the type name of a QML
// component of the "Kestova" module; the home screens instantiate it where the piece belongs.
struct PlatformHomeConfig {
    Q_GADGET
    // The key entry screen of the first run.
    Q_PROPERTY(QString keyEntryScreen MEMBER keyEntryScreen CONSTANT)
    // The key input of the add-key dialog; it signals `changed(text)` on every edit.
    Q_PROPERTY(QString addKeyInput MEMBER addKeyInput CONSTANT)
    // Pieces the connected home screen appends below the traffic block, in this order.
    Q_PROPERTY(QStringList homeSections MEMBER homeSections CONSTANT)

public:
    QString keyEntryScreen;
    QString addKeyInput;
    QStringList homeSections;

    static PlatformHomeConfig desktop() {
        return {QStringLiteral("PlainKeyEntryScreen"),
                QStringLiteral("PlainAddKeyInput"),
                {QStringLiteral("RoutingChipsSection")}};
    }
};

}  // namespace kestova
