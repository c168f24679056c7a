#pragma once

#include <QMetaMethod>
#include <QObject>

namespace kestova {

// Reaches the root navigator and its snack messages from code that has no screen of its own.
class RootNavigation : public QObject {
    Q_OBJECT

public:
    explicit RootNavigation(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE void showSnack(const QString& message) { emit snackRequested(message); }

    // Whether a screen is shown to take messages: the root component listens for them while
    // it exists. Services that may run without one (at start, at exit) skip their messages.
    bool hasScreen() const {
        return isSignalConnected(QMetaMethod::fromSignal(&RootNavigation::snackRequested));
    }

signals:
    void snackRequested(const QString& message);
};

}  // namespace kestova
