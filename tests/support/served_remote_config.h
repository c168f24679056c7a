#pragma once

#include <QByteArray>

#include <nlohmann/json.hpp>

#include "core/platform/remote_config_platform.h"
#include "support/local_http_server.h"

namespace kestova::test {

// A remote-configuration address on 127.0.0.1: answers GET with `body`, tags it with `etag`
// when set, and answers 304 to a request that sends that tag back.
class ServedRemoteConfig {
public:
    ServedRemoteConfig()
        : server([this](const LocalHttpServer::Request& request) { return answer(request); }) {
        started = server.start();
    }

    // Serves these parameters as a new version (a new tag).
    void serve(const nlohmann::json& parameters) {
        body = QByteArray::fromStdString(parameters.dump());
        etag = "\"v" + QByteArray::number(++m_version) + "\"";
    }

    RemoteConfigOptions options() const {
        RemoteConfigOptions options;
        options.endpoint = server.url(QStringLiteral("/config")).toString();
        return options;
    }

    QByteArray body = "{}";
    QByteArray etag;
    int status = 200;
    int delayMs = 0;
    int trickleMs = 0;
    bool started = false;
    LocalHttpServer server;

private:
    LocalHttpServer::Response answer(const LocalHttpServer::Request& request) const {
        if (!etag.isEmpty() && request.headers.value("if-none-match") == etag) {
            return LocalHttpServer::Response{304, "", "application/json", delayMs};
        }
        LocalHttpServer::Response response{status, body, "application/json", delayMs};
        if (!etag.isEmpty())
            response.headers.append(std::pair<QByteArray, QByteArray>("ETag", etag));
        response.trickleMs = trickleMs;
        return response;
    }

    int m_version = 0;
};

}  // namespace kestova::test
