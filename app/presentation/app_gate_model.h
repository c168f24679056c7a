#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestova {

// What the gate below the root needs from the catalog: the start event, and whether the
// catalog is known yet.
class AppGateModel : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AppGateModel)
    QML_SINGLETON
    Q_PROPERTY(bool catalogKnown READ catalogKnown NOTIFY catalogChanged)
    Q_PROPERTY(bool gated READ gated NOTIFY catalogChanged)

public:
    explicit AppGateModel(QObject* parent = nullptr);
    // Sends ServerCatalogStarted; the gate calls it each time it is built.
    Q_INVOKABLE void started();
    bool catalogKnown() const;
    bool gated() const;

signals:
    void catalogChanged();
};

}  // namespace kestova
