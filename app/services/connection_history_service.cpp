/*
 * Turns VPN state updates into history: handle sees each state, starting with the current one at
 * start. Leaving the connecting phase counts one attempt. The first connected state stamps a start
 * time, and the first later non-connected state stores one session with its length, in the
 * background.
 */
#include "services/connection_history_service.h"

#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/log/log_service.h"
#include "data/repositories/connection_history_repository.h"

namespace kestova {

ConnectionHistoryService::ConnectionHistoryService(
    std::shared_ptr<ConnectionHistoryRepository> history,
    std::shared_ptr<UsageStatsRepository> usage, Clock clock, QObject* parent)
    : QObject(parent),
      m_history(std::move(history)),
      m_usage(std::move(usage)),
      m_clock(std::move(clock)) {}

void ConnectionHistoryService::start(VpnBloc& vpn) {
    if (m_started) return;
    m_started = true;
    handle(vpn.state());
    // The lambda holds a reference to vpn, so the bloc must outlive this connection.
    connect(&vpn, &VpnBloc::stateChanged, this, [this, &vpn] { handle(vpn.state()); });
}

void ConnectionHistoryService::handle(const VpnState& state) {
    if (state.isConnecting) {
        m_attempting = true;
    } else if (m_attempting) {
        m_attempting = false;
        async::runDetached(m_usage->noteConnectionAttempt());
    }
    if (state.linkState == VpnLinkState::connected) {
        if (!m_connectedSince) m_connectedSince = now();
        return;
    }
    if (!m_connectedSince) return;
    // exchange clears the start time first, so later non-connected states store nothing more.
    const QDateTime since = *std::exchange(m_connectedSince, std::nullopt);
    ConnectionSession session{
        m_currentServer ? m_currentServer->name() : QStringLiteral("Untitled"),
        m_currentServer ? m_currentServer->countryCode() : QString(), since,
        std::chrono::milliseconds(since.msecsTo(now()))};
    // The repository and the session are passed as arguments, so the detached task owns them after
    // handle returns; a failed append is only logged.
    async::runDetached([](std::shared_ptr<ConnectionHistoryRepository> history,
                          ConnectionSession finished) -> QCoro::Task<> {
        try {
            co_await history->append(std::move(finished));
        } catch (...) {
            logger().warning(QStringLiteral("[History] Failed to store session"),
                             errorText(std::current_exception()));
        }
    }(m_history, std::move(session)));
}

}  // namespace kestova
