/*
 * Fetches and checks the vendor's ordered list of priority hosts. fetchPriorityHosts sends a GET
 * to endpoint() with the configured send and receive timeouts and hands the body to parseHostList.
 * Every outcome, thrown errors included, becomes a ServerPriorityResult status instead of an
 * exception: networkError for a reply other than 200 or an HttpError, and invalidResponse for an
 * unusable body or any other exception.
 */
#include "data/resolvers/server_priority_repository.h"

#include <nlohmann/json.hpp>

#include "core/build_settings.h"
#include "core/log/log_service.h"

namespace kestova {

QString toString(ServerPriorityStatus status) {
    switch (status) {
        case ServerPriorityStatus::success:
            return QStringLiteral("ServerPriorityStatus.success");
        case ServerPriorityStatus::networkError:
            return QStringLiteral("ServerPriorityStatus.networkError");
        case ServerPriorityStatus::invalidResponse:
            return QStringLiteral("ServerPriorityStatus.invalidResponse");
    }
    // Reached only for a value outside the three enumerators, which gives an empty string.
    return {};
}

QUrl ServerPriorityRepository::endpoint() {
    QString base = settings::vendorUrl();
    while (base.endsWith(u'/')) base.chop(1);
    return QUrl(base + QStringLiteral("/v1/servers/priority"));
}

QStringList ServerPriorityRepository::parseHostList(const QByteArray& body) {
    // Parsed with exceptions off and no callback, so invalid JSON yields a discarded value, which
    // is not an array and gives an empty list.
    const nlohmann::json list = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!list.is_array()) return {};
    QStringList hosts;
    for (const auto& element : list) {
        // One bad element rejects the whole list, e.g. ["a", 3] or ["a", " "] both give an empty
        // result.
        if (!element.is_string()) return {};
        const QString host = QString::fromStdString(element.get<std::string>()).trimmed();
        if (host.isEmpty()) return {};
        hosts.append(host);
    }
    return hosts;
}

QCoro::Task<ServerPriorityResult> ServerPriorityRepository::fetchPriorityHosts() {
    try {
        HttpRequestOptions options;
        options.sendTimeout = m_timings.send;
        options.receiveTimeout = m_timings.receive;
        const HttpResponse response = co_await m_api->http().get(endpoint(), options);
        if (response.status != 200) {
            logger().warning(
                QStringLiteral("[ServerPriority] HTTP %1 from priority API").arg(response.status));
            co_return ServerPriorityResult{ServerPriorityStatus::networkError, {}};
        }
        QStringList hosts = parseHostList(response.body);
        // An empty list, including a valid "[]", counts as an invalid response, so success always
        // carries at least one host.
        if (hosts.isEmpty())
            co_return ServerPriorityResult{ServerPriorityStatus::invalidResponse, {}};
        co_return ServerPriorityResult{ServerPriorityStatus::success, std::move(hosts)};
    } catch (const HttpError& error) {
        logger().error(QStringLiteral("[ServerPriority] request failed"), errorText(error));
    } catch (...) {
        logger().error(QStringLiteral("[ServerPriority] unexpected error"),
                       errorText(std::current_exception()));
        co_return ServerPriorityResult{ServerPriorityStatus::invalidResponse, {}};
    }
    co_return ServerPriorityResult{ServerPriorityStatus::networkError, {}};
}

}  // namespace kestova
