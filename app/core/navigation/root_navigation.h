#pragma once

#include <QObject>
#include <QQmlEngine>

namespace kestova {

// Reaches the root navigator and its snack messages from code that has no screen of its own.
class RootNavigation : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit RootNavigation(QObject* parent = nullptr) : QObject(parent) {}
    // The registry's instance for QML.
    static RootNavigation* create(QQmlEngine* qmlEngine, QJSEngine* jsEngine);

    Q_INVOKABLE void showSnack(const QString& message) { emit snackRequested(message); }

signals:
    void snackRequested(const QString& message);
};

}  // namespace kestova
