#pragma once

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include "data/models/server.h"

namespace kestova {

class ConnectionHistoryRepository;
class UsageStatsRepository;
class VpnBloc;
struct VpnState;

// Watches the VPN state: stores one session per connected period and counts attempts.
class ConnectionHistoryService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    ConnectionHistoryService(std::shared_ptr<ConnectionHistoryRepository> history,
                             std::shared_ptr<UsageStatsRepository> usage, Clock clock = {},
                             QObject* parent = nullptr);

    // Follows `vpn` from now on (once; later calls do nothing).
    void start(VpnBloc& vpn);
    // The server of the connect in progress; set by the connect flow.
    void setCurrentServer(std::optional<Server> server) { m_currentServer = std::move(server); }

private:
    void handle(const VpnState& state);
    QDateTime now() const { return m_clock ? m_clock() : QDateTime::currentDateTime(); }

    std::shared_ptr<ConnectionHistoryRepository> m_history;
    std::shared_ptr<UsageStatsRepository> m_usage;
    Clock m_clock;
    bool m_started = false;
    std::optional<Server> m_currentServer;
    std::optional<QDateTime> m_connectedSince;
    bool m_attempting = false;
};

}  // namespace kestova
