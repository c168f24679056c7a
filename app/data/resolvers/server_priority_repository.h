#pragma once

#include <QCoroTask>
#include <QStringList>

#include <chrono>
#include <memory>

#include "data/http/http_client.h"

namespace kestova {

enum class ServerPriorityStatus { success, networkError, invalidResponse };
QString toString(ServerPriorityStatus status);  // "ServerPriorityStatus.<name>"

struct ServerPriorityResult {
    ServerPriorityStatus status = ServerPriorityStatus::networkError;
    QStringList hosts;  // in the service's order; non-empty exactly on success
};

struct ServerPriorityTimings {
    std::chrono::milliseconds send{10000};
    std::chrono::milliseconds receive{10000};
};

// Fetches the vendor's ordered list of priority hosts.
class ServerPriorityRepository {
public:
    using Timings = ServerPriorityTimings;

    explicit ServerPriorityRepository(std::shared_ptr<ApiClient> api, Timings timings = {})
        : m_api(std::move(api)), m_timings(timings) {}

    // Never fails.
    QCoro::Task<ServerPriorityResult> fetchPriorityHosts();

    // The endpoint: "/v1/servers/priority" on the vendor service.
    static QUrl endpoint();
    // A JSON array of texts that are not blank, trimmed; empty when the body is anything else.
    static QStringList parseHostList(const QByteArray& body);

private:
    std::shared_ptr<ApiClient> m_api;
    Timings m_timings;
};

}  // namespace kestova
