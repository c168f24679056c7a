/*
 * Keeps a reachability status per server id and probes one category's servers in turn.
 * checkCategory marks the listed servers unknown and records the category. For each server it then
 * sets checking, awaits the probe and records ok or fail, and it clears the category at the end.
 * Every change goes through publish, which drops equal states and anything after close.
 */
#include "blocs/ping/server_ping_cubit.h"

#include <QPointer>

namespace kestova {

// Ids absent from the map count as unknown, so only servers whose probe answered are counted.
int ServerPingState::availableAmong(const QList<Server>& servers) const {
    int available = 0;
    for (const Server& server : servers) {
        if (statusFor(server.id()) == PingStatus::ok) ++available;
    }
    return available;
}

ServerPingCubit::ServerPingCubit(Probe probe, QObject* parent)
    : QObject(parent), m_probe(std::move(probe)) {}

void ServerPingCubit::publish(ServerPingState next) {
    if (m_closed || next == m_state) return;
    m_state = std::move(next);
    emit stateChanged();
}

void ServerPingCubit::setStatus(const QString& id, PingStatus status) {
    QHash<QString, PingStatus> byId = m_state.byId;
    byId.insert(id, status);
    publish(m_state.copyWith({.byId = std::move(byId)}));
}

QCoro::Task<> ServerPingCubit::checkCategory(QString category, QList<Server> servers) {
    // The published state can be reset while a check runs (a list refresh does that); the
    // private flag still says one is running.
    if (m_running || m_state.checkingCategory || servers.isEmpty()) co_return;
    QPointer<ServerPingCubit> self(this);
    m_running = true;
    struct Done {
        QPointer<ServerPingCubit> cubit;
        // Runs on every exit, early returns included, so a later check can start; it touches the
        // cubit only while the QPointer says it still exists.
        ~Done() {
            if (cubit) cubit->m_running = false;
        }
    } done{self};
    QHash<QString, PingStatus> byId = m_state.byId;
    for (const Server& server : servers) byId.insert(server.id(), PingStatus::unknown);
    publish(m_state.copyWith({.byId = std::move(byId), .checkingCategory = category}));
    for (const Server& server : servers) {
        if (!self || m_closed) co_return;
        setStatus(server.id(), PingStatus::checking);
        const int delay = co_await m_probe(server.configUrl());
        if (!self || m_closed) co_return;
        setStatus(server.id(), delay >= 0 ? PingStatus::ok : PingStatus::fail);
    }
    publish(m_state.copyWith({.checkingCategory = std::nullopt}));
}

void ServerPingCubit::forget(const QString& id) {
    QHash<QString, PingStatus> byId = m_state.byId;
    byId.remove(id);
    publish(m_state.copyWith({.byId = std::move(byId)}));
}

void ServerPingCubit::reset() {
    publish(ServerPingState{});
}

}  // namespace kestova
