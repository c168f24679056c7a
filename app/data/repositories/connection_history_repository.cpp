/*
 * Loads and extends the connection history, kept through LocalDataSource as one JSON array. append
 * reads the whole list, puts the new session first, trims the list and writes it back.
 */
#include "data/repositories/connection_history_repository.h"

namespace kestova {

QCoro::Task<std::vector<ConnectionSession>> ConnectionHistoryRepository::load() {
    std::vector<ConnectionSession> sessions;
    try {
        const std::optional<QString> stored = co_await m_local->getConnectionHistoryJson();
        if (!stored || stored->isEmpty()) co_return sessions;
        const nlohmann::json list = nlohmann::json::parse(stored->toStdString());
        if (!list.is_array()) co_return sessions;
        for (const auto& element : list) {
            // Elements that are not objects, and objects that fromJson rejects, are skipped while
            // the rest are kept.
            if (!element.is_object()) continue;
            if (auto session = ConnectionSession::fromJson(element))
                sessions.push_back(std::move(*session));
        }
    } catch (...) {
        // One unreadable member makes the whole stored history unreadable.
        sessions.clear();
    }
    co_return sessions;
}

QCoro::Task<std::vector<ConnectionSession>> ConnectionHistoryRepository::append(
    ConnectionSession session) {
    std::vector<ConnectionSession> sessions = co_await load();
    sessions.insert(sessions.begin(), std::move(session));
    // 100 stored sessions plus the new one make 101; the oldest, at the end, is dropped.
    if (sessions.size() > maxSessions) sessions.resize(maxSessions);
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : sessions) list.push_back(s.toJson());
    // The list written back is the same one returned, so callers see exactly what was stored.
    co_await m_local->setConnectionHistoryJson(QString::fromStdString(list.dump()));
    co_return sessions;
}

}  // namespace kestova
