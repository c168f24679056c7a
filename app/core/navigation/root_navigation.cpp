/*
 * Drives the single snack message area and the list of open dialogs that screens bind to through
 * properties. Every show call ends in show(), which raises the message id. Expiry and action
 * presses that carry an older id are then ignored. Dialogs report their own opening and closing,
 * and a route is listed once per opening report.
 */
#include "core/navigation/root_navigation.h"

#include <utility>

namespace kestova {

int RootNavigation::showSnack(const QString& message) {
    return show(message, {}, m_timings.snackDisplay);
}

int RootNavigation::showSnack(const QString& message, SnackAction action) {
    const auto duration = action.duration;
    return show(message, std::move(action), duration);
}

int RootNavigation::showSnackWithAction(const QString& message, const QString& actionLabel,
                                        int durationMs) {
    return show(message, SnackAction{actionLabel, std::chrono::milliseconds(durationMs), {}},
                std::chrono::milliseconds(durationMs));
}

int RootNavigation::show(const QString& message, SnackAction action,
                         std::chrono::milliseconds duration) {
    // The new message takes the place of the current one, action and all.
    ++m_snackId;
    m_snackVisible = true;
    m_snackText = message;
    m_action = std::move(action);
    // A negative duration is clamped before narrowing to int: -5 ms gives 0.
    m_snackDurationMs = int(qMax<qint64>(0, duration.count()));
    emit snackChanged();
    emit snackRequested(message);
    return m_snackId;
}

void RootNavigation::hideSnack() {
    if (!m_snackVisible) return;
    m_snackVisible = false;
    m_action = {};
    emit snackChanged();
}

void RootNavigation::expireSnack(int id) {
    if (id == m_snackId) hideSnack();
}

void RootNavigation::pressSnackAction(int id) {
    if (id != m_snackId || !m_snackVisible || m_action.label.isEmpty()) return;
    // Hide first: the callback may show a message of its own.
    std::function<void()> onPressed = std::move(m_action.onPressed);
    hideSnack();
    emit snackActionPressed(id);
    if (onPressed) onPressed();
}

void RootNavigation::reportDialogOpened(const QString& route) {
    m_openDialogs.append(route);
    emit dialogsChanged();
}

void RootNavigation::reportDialogClosed(const QString& route) {
    // Closing a route that was never reported emits nothing; of duplicate entries, only one is
    // removed.
    if (!m_openDialogs.removeOne(route)) return;
    emit dialogsChanged();
    emit dialogClosed(route);
}

}  // namespace kestova
