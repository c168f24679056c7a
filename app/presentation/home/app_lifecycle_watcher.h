#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestova {

// Signals `resumed()` each time the application comes back to the foreground.
class AppLifecycleWatcher : public QObject {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit AppLifecycleWatcher(QObject* parent = nullptr);

signals:
    void resumed();

private:
    void onStateChanged(Qt::ApplicationState state);

    bool m_away = false;
};

}  // namespace kestova
