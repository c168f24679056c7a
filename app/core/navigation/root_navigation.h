#pragma once

#include <QObject>

namespace kestova {

// Reaches the root navigator and its snack messages from code that has no screen of its own.
class RootNavigation : public QObject {
    Q_OBJECT

public:
    explicit RootNavigation(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void showSnack(const QString& message) { emit snackRequested(message); }

signals:
    void snackRequested(const QString& message);
};

}  // namespace kestova
