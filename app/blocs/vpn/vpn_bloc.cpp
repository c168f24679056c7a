/*
 * Derives the connection state the screens show from user actions and tunnel status reports. next
 * computes the successor of the current state for one event, or nothing when the event does not
 * apply. add stores and signals a result only when it differs.
 */
#include "blocs/vpn/vpn_bloc.h"

namespace kestova {

QString toString(VpnLinkState state) {
    return state == VpnLinkState::connected ? QStringLiteral("VpnLinkState.connected")
                                            : QStringLiteral("VpnLinkState.disconnected");
}

VpnLinkState parseVpnLinkState(const QString& code) {
    return code == TunnelStatus::connected ? VpnLinkState::connected : VpnLinkState::disconnected;
}

void VpnBloc::add(const VpnEvent& event) {
    const std::optional<VpnState> updated = next(event);
    if (!updated || *updated == m_state) return;
    m_state = *updated;
    emit stateChanged();
}

std::optional<VpnState> VpnBloc::next(const VpnEvent& event) const {
    const VpnState& s = m_state;
    const bool connected = s.linkState == VpnLinkState::connected;
    if (std::holds_alternative<ConnectingStarted>(event)) {
        // Ignored while already connecting, or while connected unless a disconnect is under way;
        // starting also clears isDisconnecting.
        if (s.isConnecting || (connected && !s.isDisconnecting)) return std::nullopt;
        return s.copyWith({.isConnecting = true, .isDisconnecting = false});
    }
    if (std::holds_alternative<ConnectingFinished>(event)) {
        if (!s.isConnecting) return std::nullopt;
        return s.copyWith({.isConnecting = false});
    }
    if (std::holds_alternative<DisconnectingStarted>(event)) {
        if (!connected || s.isDisconnecting) return std::nullopt;
        return s.copyWith({.isDisconnecting = true});
    }
    if (std::holds_alternative<DisconnectingFinished>(event)) {
        if (!s.isDisconnecting) return std::nullopt;
        // Ends the teardown and sets the link to disconnected without waiting for a tunnel report.
        return s.copyWith({.isDisconnecting = false, .linkState = VpnLinkState::disconnected});
    }
    const TunnelStatus& status = std::get<TunnelStatusReceived>(event).status;
    const VpnLinkState link = parseVpnLinkState(status.code);
    // A late "connected" must not undo a teardown in progress.
    if (s.isDisconnecting && link == VpnLinkState::connected) return std::nullopt;
    // Only a connected or invalid code ends connecting; any other code leaves isConnecting as it
    // was while the link reads disconnected.
    const bool endsConnecting =
        link == VpnLinkState::connected || status.code == TunnelStatus::invalid;
    return s.copyWith({.isConnecting = endsConnecting ? false : s.isConnecting, .linkState = link});
}

}  // namespace kestova
