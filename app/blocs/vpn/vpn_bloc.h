#pragma once

#include <QObject>
#include <QString>

#include <optional>
#include <variant>

#include "tunnel/tunnel_status.h"

namespace kestova {

enum class VpnLinkState { disconnected, connected };
QString toString(VpnLinkState state);  // "VpnLinkState.<name>"

// "CONNECTED" is connected; every other code is disconnected.
VpnLinkState parseVpnLinkState(const QString& code);

struct VpnState {
    VpnLinkState linkState = VpnLinkState::disconnected;
    bool isConnecting = false;
    bool isDisconnecting = false;

    // The fields to change, in copyWith's order; those left out keep their value:
    // state.copyWith({.isConnecting = false, .linkState = VpnLinkState::disconnected}).
    struct Changes {
        std::optional<bool> isConnecting{};
        std::optional<bool> isDisconnecting{};
        std::optional<VpnLinkState> linkState{};
    };
    VpnState copyWith(const Changes& changes) const {
        return {changes.linkState.value_or(linkState), changes.isConnecting.value_or(isConnecting),
                changes.isDisconnecting.value_or(isDisconnecting)};
    }
    bool isBusy() const { return isConnecting || isDisconnecting; }
    bool operator==(const VpnState&) const = default;
};

struct ConnectingStarted {};
struct ConnectingFinished {};
struct DisconnectingStarted {};
struct DisconnectingFinished {};
struct TunnelStatusReceived {
    TunnelStatus status;
};
using VpnEvent = std::variant<ConnectingStarted, ConnectingFinished, DisconnectingStarted,
                              DisconnectingFinished, TunnelStatusReceived>;

// The one source of truth for what the screens show about the connection.
class VpnBloc : public QObject {
    Q_OBJECT
public:
    explicit VpnBloc(QObject* parent = nullptr) : QObject(parent) {}

    const VpnState& state() const { return m_state; }
    // Handles the event at once; publishes only a state that differs from the current one.
    void add(const VpnEvent& event);

signals:
    void stateChanged();

private:
    std::optional<VpnState> next(const VpnEvent& event) const;

    VpnState m_state;
};

}  // namespace kestova
