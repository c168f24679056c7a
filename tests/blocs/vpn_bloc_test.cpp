/*
 * Table-driven tests of VpnBloc's transitions. A state is the link state plus the connecting and
 * disconnecting flags, in that order. Each case first reaches its starting state through real
 * events, then sends one event. It checks the resulting state and that stateChanged fired exactly
 * once when the state changed and never when it did not. The last test walks a failed connect back
 * to idle and checks how a link state prints.
 */
#include <gtest/gtest.h>

#include "blocs/vpn/vpn_bloc.h"

namespace kestova {
namespace {

// Wraps a raw tunnel status code such as CONNECTED as an event.
VpnEvent status(const char* code) {
    return TunnelStatusReceived{TunnelStatus{QString::fromLatin1(code)}};
}

struct TransitionCase {
    const char* name;
    VpnState from;
    VpnEvent event;
    VpnState to;
};
void PrintTo(const TransitionCase& c, std::ostream* os) {
    *os << c.name;
}

// Short names keep each table row on one or two lines.
constexpr auto off = VpnLinkState::disconnected;
constexpr auto on = VpnLinkState::connected;

class VpnTransitions : public ::testing::TestWithParam<TransitionCase> {};

// Drives a fresh bloc into `from` through real events, then applies the case's event.
void driveTo(VpnBloc& bloc, const VpnState& target) {
    // The order matters. DisconnectingStarted changes nothing while disconnected, so CONNECTED
    // must come first. ConnectingStarted clears the disconnecting flag, so it must come last.
    if (target.linkState == on) bloc.add(status("CONNECTED"));
    if (target.isDisconnecting) bloc.add(DisconnectingStarted{});
    if (target.isConnecting) bloc.add(ConnectingStarted{});
    ASSERT_EQ(bloc.state(), target);
}

TEST_P(VpnTransitions, FollowTheTable) {
    const auto& c = GetParam();
    VpnBloc bloc;
    driveTo(bloc, c.from);
    int published = 0;
    // Connected after driveTo, so only the case's own event is counted.
    QObject::connect(&bloc, &VpnBloc::stateChanged, [&] { ++published; });
    bloc.add(c.event);
    EXPECT_EQ(bloc.state(), c.to);
    EXPECT_EQ(published, c.to == c.from ? 0 : 1);
}

// The status code is mapped strictly. Only CONNECTED gives a connected link; CONNECTING and
// unknown codes count as disconnected. DISCONNECTED keeps a connecting flag, while CONNECTED and
// INVALID end it.
INSTANTIATE_TEST_SUITE_P(
    Vpn, VpnTransitions,
    ::testing::Values(
        TransitionCase{
            "connect_from_idle", {off, false, false}, ConnectingStarted{}, {off, true, false}},
        TransitionCase{"connect_while_connecting",
                       {off, true, false},
                       ConnectingStarted{},
                       {off, true, false}},
        TransitionCase{
            "connect_while_connected", {on, false, false}, ConnectingStarted{}, {on, false, false}},
        TransitionCase{"connect_while_disconnecting",
                       {on, false, true},
                       ConnectingStarted{},
                       {on, true, false}},
        TransitionCase{
            "finish_connecting", {off, true, false}, ConnectingFinished{}, {off, false, false}},
        TransitionCase{"finish_without_connecting",
                       {off, false, false},
                       ConnectingFinished{},
                       {off, false, false}},
        TransitionCase{"disconnect_from_idle",
                       {off, false, false},
                       DisconnectingStarted{},
                       {off, false, false}},
        TransitionCase{
            "disconnect_connected", {on, false, false}, DisconnectingStarted{}, {on, false, true}},
        TransitionCase{
            "disconnect_twice", {on, false, true}, DisconnectingStarted{}, {on, false, true}},
        TransitionCase{"finish_disconnecting",
                       {on, false, true},
                       DisconnectingFinished{},
                       {off, false, false}},
        TransitionCase{"finish_without_disconnecting",
                       {on, false, false},
                       DisconnectingFinished{},
                       {on, false, false}},
        TransitionCase{"connected_ends_connecting",
                       {off, true, false},
                       status("CONNECTED"),
                       {on, false, false}},
        TransitionCase{"disconnected_keeps_connecting",
                       {off, true, false},
                       status("DISCONNECTED"),
                       {off, true, false}},
        TransitionCase{
            "invalid_ends_connecting", {off, true, false}, status("INVALID"), {off, false, false}},
        TransitionCase{"connecting_code_is_disconnected",
                       {on, false, false},
                       status("CONNECTING"),
                       {off, false, false}},
        TransitionCase{"late_connected_while_disconnecting",
                       {on, false, true},
                       status("CONNECTED"),
                       {on, false, true}},
        TransitionCase{"disconnected_keeps_disconnecting",
                       {on, false, true},
                       status("DISCONNECTED"),
                       {off, false, true}},
        TransitionCase{
            "unknown_code", {on, false, false}, status("whatever"), {off, false, false}}));

// DISCONNECTED alone leaves the connecting flag set; only ConnectingFinished returns the bloc to
// idle.
TEST(VpnBloc, FailedConnectEndsIdle) {
    VpnBloc bloc;
    bloc.add(ConnectingStarted{});
    bloc.add(status("DISCONNECTED"));
    bloc.add(ConnectingFinished{});
    EXPECT_EQ(bloc.state(), (VpnState{off, false, false}));
    EXPECT_EQ(toString(VpnLinkState::connected), QStringLiteral("VpnLinkState.connected"));
}

}  // namespace
}  // namespace kestova
