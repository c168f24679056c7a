#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace kestova {

struct RootNavigationTimings {
    // How long a message without an action stays on screen.
    std::chrono::milliseconds snackDisplay{4000};
};

// An optional button on a snack message, with how long the message stays for it.
struct SnackAction {
    QString label;
    std::chrono::milliseconds duration{5000};
    // Runs when the button is pressed while its message is still the one shown.
    std::function<void()> onPressed;
};

// Reaches the root navigator, its one message area and its dialogs from code that has no
// screen of its own (services) as well as from screens.
//
// The message area shows one message at a time: every new message hides the current one (its
// action can no longer be pressed) and shows itself for its display time. The root component's
// snack bar binds to the `snack…` properties, hides the message when its time is up
// (`expireSnack`) and reports a press of the action (`pressSnackAction`).
class RootNavigation : public QObject {
    Q_OBJECT
    Q_PROPERTY(int snackId READ snackId NOTIFY snackChanged)
    Q_PROPERTY(bool snackVisible READ snackVisible NOTIFY snackChanged)
    Q_PROPERTY(QString snackText READ snackText NOTIFY snackChanged)
    Q_PROPERTY(QString snackActionLabel READ snackActionLabel NOTIFY snackChanged)
    Q_PROPERTY(int snackDurationMs READ snackDurationMs NOTIFY snackChanged)
    Q_PROPERTY(QStringList openDialogs READ openDialogs NOTIFY dialogsChanged)

public:
    using Timings = RootNavigationTimings;

    explicit RootNavigation(QObject* parent = nullptr) : QObject(parent) {}
    explicit RootNavigation(Timings timings, QObject* parent = nullptr)
        : QObject(parent), m_timings(timings) {}

    // Shows a message for the default display time; returns its id.
    Q_INVOKABLE int showSnack(const QString& message);
    // Shows a message with an action button for the action's duration; returns its id.
    int showSnack(const QString& message, SnackAction action);
    // The same for screens: a press is reported through snackActionPressed(id).
    Q_INVOKABLE int showSnackWithAction(const QString& message, const QString& actionLabel,
                                        int durationMs);
    // Hides whatever message is shown.
    Q_INVOKABLE void hideSnack();
    // The snack bar's display time for message `id` is over.
    Q_INVOKABLE void expireSnack(int id);
    // The action of message `id` was pressed; ignored unless that message is still shown.
    Q_INVOKABLE void pressSnackAction(int id);

    int snackId() const { return m_snackId; }
    bool snackVisible() const { return m_snackVisible; }
    QString snackText() const { return m_snackText; }
    QString snackActionLabel() const { return m_action.label; }
    int snackDurationMs() const { return m_snackDurationMs; }

    // The snack bar of a shown root component registers itself here while it exists.
    Q_INVOKABLE void attachSnackHost() { ++m_snackHosts; }
    Q_INVOKABLE void detachSnackHost() {
        if (m_snackHosts > 0) --m_snackHosts;
    }
    // Whether a screen is shown to take messages. Services that may run without one (at
    // start, at exit) skip their messages.
    bool hasScreen() const {
        return m_snackHosts > 0 ||
               isSignalConnected(QMetaMethod::fromSignal(&RootNavigation::snackRequested));
    }

    // Dialogs on the root navigator, by route name. `openDialog` asks the root component to
    // open a known route ("add_key_modal"); open dialogs report themselves so that
    // `closeDialogs` can close them all, down to the topmost full page.
    Q_INVOKABLE void openDialog(const QString& route) { emit dialogRequested(route); }
    Q_INVOKABLE void showAddKeyModal() { openDialog(QStringLiteral("add_key_modal")); }
    Q_INVOKABLE void closeDialogs() { emit closeDialogsRequested(); }
    Q_INVOKABLE void reportDialogOpened(const QString& route);
    Q_INVOKABLE void reportDialogClosed(const QString& route);
    QStringList openDialogs() const { return m_openDialogs; }

    const Timings& timings() const { return m_timings; }
    void setTimings(Timings timings) { m_timings = timings; }

signals:
    // Every message as it is shown.
    void snackRequested(const QString& message);
    void snackChanged();
    void snackActionPressed(int id);
    void dialogRequested(const QString& route);
    void closeDialogsRequested();
    void dialogsChanged();
    void dialogClosed(const QString& route);

private:
    int show(const QString& message, SnackAction action, std::chrono::milliseconds duration);

    Timings m_timings;
    int m_snackId = 0;
    bool m_snackVisible = false;
    QString m_snackText;
    SnackAction m_action;
    int m_snackDurationMs = 0;
    int m_snackHosts = 0;
    QStringList m_openDialogs;
};

}  // namespace kestova
