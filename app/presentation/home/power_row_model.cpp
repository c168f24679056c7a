/*
 * Maps the VPN bloc's state onto the power row's three rail states and turns a tap into a connect
 * or disconnect. The model keeps a copy of the last state it showed. follow replaces that copy on
 * each stateChanged and emits railStateChanged only when the derived rail state differs, so
 * changes to other fields stay silent. tap decides from that same copy, so its action matches what
 * the row displayed.
 */
#include "presentation/home/power_row_model.h"

#include <cmath>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "services/tunnel_service.h"

namespace kestova {

PowerRailState powerRailStateOf(const VpnState& state) {
    if (state.isConnecting || state.isDisconnecting) return PowerRailState::connecting;
    if (state.linkState == VpnLinkState::connected) return PowerRailState::on;
    return PowerRailState::off;
}

PowerRowModel::PowerRowModel(QObject* parent) : QObject(parent) {
    // With no VpnBloc registered, m_shown keeps its default-constructed value and nothing ever
    // updates it.
    if (auto bloc = ServiceRegistry::instance().tryGet<VpnBloc>()) {
        m_shown = bloc->state();
        connect(bloc.get(), &VpnBloc::stateChanged, this, &PowerRowModel::follow);
    }
}

void PowerRowModel::follow() {
    const RailState before = railState();
    m_shown = ServiceRegistry::instance().get<VpnBloc>()->state();
    if (railState() != before) emit railStateChanged();
}

PowerRowModel::RailState PowerRowModel::railState() const {
    switch (powerRailStateOf(m_shown)) {
        case PowerRailState::connecting:
            return Connecting;
        case PowerRailState::on:
            return On;
        case PowerRailState::off:
            break;
    }
    return Off;
}

void PowerRowModel::tap() {
    if (m_shown.isBusy()) return;
    auto& registry = ServiceRegistry::instance();
    auto bloc = registry.get<VpnBloc>();
    auto tunnel = registry.get<TunnelService>();
    // The busy state shows before the work starts, so a second tap finds the row disabled.
    if (m_shown.linkState == VpnLinkState::connected) {
        bloc->add(DisconnectingStarted{});
        async::runDetached(tunnel->disconnect());
    } else {
        bloc->add(ConnectingStarted{});
        async::runDetached(tunnel->connect());
    }
}

// A triangle wave: each bar is offset by a third of a cycle and peaks at p = 0.5. For example, bar
// 1 at t = 0.5 gives p = 0.83 and w = 2 * 0.17 = 0.34, so with heights 4..20 the bar is 4 + 16 *
// 0.34 = 9.44.
double PowerRowModel::levelBarHeight(int bar, double t, double minHeight, double maxHeight) {
    const double p = std::fmod(t + 0.33 * bar, 1.0);
    const double w = p < 0.5 ? 2 * p : 2 * (1 - p);
    return minHeight + (maxHeight - minHeight) * w;
}

}  // namespace kestova
