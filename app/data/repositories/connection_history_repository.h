#pragma once

#include <QCoroTask>

#include <memory>
#include <vector>

#include "data/data_sources/local_data_source.h"
#include "data/models/connection_session.h"

namespace kestova {

// The newest completed sessions, stored as one JSON list (newest first).
class ConnectionHistoryRepository {
public:
    static constexpr size_t maxSessions = 100;

    explicit ConnectionHistoryRepository(std::shared_ptr<LocalDataSource> local)
        : m_local(std::move(local)) {}

    // Never fails: an unreadable history is empty.
    QCoro::Task<std::vector<ConnectionSession>> load();
    // Puts the session first, keeps the newest 100, stores and returns the list.
    QCoro::Task<std::vector<ConnectionSession>> append(ConnectionSession session);

private:
    std::shared_ptr<LocalDataSource> m_local;
};

// Counts connection attempts; on the desktop it records nothing.
class UsageStatsRepository {
public:
    QCoro::Task<> noteConnectionAttempt() { co_return; }
};

}  // namespace kestova
