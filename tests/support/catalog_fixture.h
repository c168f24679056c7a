/*
 * Gives catalog and subscription tests a local HTTP service, a LocalDataSource and a
 * SubscriptionRepository wired to an ApiClient, plus helpers that build subscription answers and
 * vless links. A test sets the server's answer through answer() or respond, hands the repository
 * the URL from address(), and counts warnings with logged(). The server forwards every request to
 * whatever respond holds at that moment, so the answer can change between calls.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "core/log/app_log_buffer.h"
#include "data/data_sources/local_data_source.h"
#include "data/http/http_client.h"
#include "data/repositories/subscription_repository.h"
#include "support/fake_platform.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

namespace kestova::test {

// A vless link to `host` with the given remark.
inline QString vless(const QString& host, const QString& remark = {}, int port = 443) {
    QString link =
        QStringLiteral("vless://0b7a1c2e-1111-4222-8333-944455556666@%1:%2?security=tls&type=tcp")
            .arg(host)
            .arg(port);
    // The remark goes after "#", which a vless link uses as its display name.
    if (!remark.isEmpty()) link += u'#' + remark;
    return link;
}

// A subscription service answer.
inline QByteArray subscriptionBody(const QStringList& servers,
                                   const QString& expiresAt = "2099-01-01T00:00:00Z",
                                   const QJsonObject& extra = {}) {
    // expires_at and servers are inserted after the extra members, so they override any same-named
    // keys in extra.
    QJsonObject body = extra;
    body.insert("expires_at", expiresAt);
    body.insert("servers", QJsonArray::fromStringList(servers));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// The core version a build ships with, as the engine reports it.
inline QCoro::Task<std::optional<QString>> shippedCoreVersion() {
    // The version is fixed so that repository tests do not depend on an engine being present.
    co_return QStringLiteral("26.10.29");
}

// A temporary store, a local subscription service and a repository with short time-outs.
class CatalogFixture {
public:
    // The default time-outs are short enough that tests of slow or failing answers finish within a
    // few seconds.
    explicit CatalogFixture(SubscriptionRepositoryTimings timings =
                                {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000),
                                 std::chrono::milliseconds(3000)})
        : local(std::make_shared<LocalDataSource>()),
          api(std::make_shared<ApiClient>(std::make_shared<HttpClient>())),
          repository(std::make_shared<SubscriptionRepository>(
              local, api, timings, SubscriptionRepository::Clock{},
              [] { return shippedCoreVersion(); })) {
        server.setHandler([this](const LocalHttpServer::Request& request) {
            // With no handler set, every request gets a 404, so a test must call answer() before
            // expecting data.
            return respond ? respond(request) : LocalHttpServer::Response{404, "", "text/plain"};
        });
        server.start();
        // The log buffer is shared by the process, so clearing it here keeps earlier tests'
        // messages out of logged().
        AppLogBuffer::instance().clear();
    }

    QString address(const QString& path = QStringLiteral("/sub/key")) const {
        return server.url(path).toString();
    }
    void answer(int status, QByteArray body, QByteArray type = "application/json",
                int delayMs = 0) {
        // Capturing by value copies the body and type, so the answer stays valid after the
        // caller's arguments are gone.
        respond = [=](const LocalHttpServer::Request&) {
            return LocalHttpServer::Response{status, body, type, delayMs};
        };
    }
    // Returns how many entries start with the message, so a test can check that a warning appeared
    // exactly once.
    int logged(const QString& message) const {
        int count = 0;
        for (const auto& entry : AppLogBuffer::instance().snapshot()) {
            if (entry.message.startsWith(message)) ++count;
        }
        return count;
    }

    // Declared before the server and the repository, so the fake platform is in place before they
    // are constructed.
    TestEnvironment env;
    LocalHttpServer server;
    LocalHttpServer::Handler respond;
    std::shared_ptr<LocalDataSource> local;
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<SubscriptionRepository> repository;
};

}  // namespace kestova::test
