#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestova {

struct ServerSelectionState;

// What the gate below the root needs from the catalog: the start event, and whether the
// catalog is known yet.
class AppGateModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppGateModel)
    QML_SINGLETON
    Q_PROPERTY(bool catalogKnown READ catalogKnown NOTIFY catalogChanged)
    Q_PROPERTY(bool gated READ gated NOTIFY catalogChanged)
    // The pieces the connected home screen appends below the traffic block (type names of
    // this module, in order).
    Q_PROPERTY(QStringList homeSections READ homeSections CONSTANT)
    // The key entry screen's type name in this module.
    Q_PROPERTY(QString keyEntryScreen READ keyEntryScreen CONSTANT)

public:
    explicit AppGateModel(QObject* parent = nullptr);
    // Sends ServerCatalogStarted once the window has drawn its first frame; the gate calls it
    // each time it is built.
    Q_INVOKABLE void started();
    // Fetches the subscription again from its saved address (the key entry screen calls it
    // when the application returns to the foreground).
    Q_INVOKABLE void resyncSubscription();
    bool catalogKnown() const;
    // Whether `state` lets the home page leave its loading indicator.
    static bool catalogKnown(const ServerSelectionState& state);
    bool gated() const;
    QStringList homeSections() const;
    QString keyEntryScreen() const;

signals:
    void catalogChanged();
};

}  // namespace kestova
