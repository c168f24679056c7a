#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <memory>

namespace kestova {

class SubscriptionImportService;
struct ApplyKeyResult;

// Applies a pasted key for one key screen (the first-run screen or the add-key dialog): one
// application at a time, and the outcome as a snack message, unless the screen went away
// meanwhile.
class KeyApplier : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit KeyApplier(QObject* parent = nullptr);

    bool busy() const { return m_busy; }
    // Starts applying `text`; does nothing while an application of this screen runs.
    // Answers whether it started.
    Q_INVOKABLE bool apply(const QString& text);

signals:
    void busyChanged();
    // The application ended and its message is shown; `ok` when the key was applied.
    void finished(bool ok, const QString& message);

private:
    void complete(const ApplyKeyResult& result);

    bool m_busy = false;
};

}  // namespace kestova
