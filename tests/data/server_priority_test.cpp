/*
 * Tests fetching the server priority host list. The vendor base address comes from the
 * KESTOVA_VENDOR_URL environment variable, which each test points at a local server before
 * building the repository and clears after the fetch. A 200 answer whose body is a non-empty JSON
 * array of non-blank strings succeeds with trimmed hosts, whatever its content type. Any other 200
 * body is invalidResponse with no hosts. A non-200 status, an unreachable service or an endless
 * body is networkError.
 */
#include <gtest/gtest.h>

#include "core/log/app_log_buffer.h"
#include "data/resolvers/server_priority_repository.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::LocalHttpServer;
using test::runTask;

struct PriorityCase {
    const char* name;
    int status;
    const char* body;
    const char* contentType;
    ServerPriorityStatus expected;
    QStringList hosts;
};
void PrintTo(const PriorityCase& c, std::ostream* os) {
    *os << c.name;
}

class PriorityFetch : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(PriorityFetch, ReadsTheHostList) {
    const auto& c = GetParam();
    // The case is captured by reference, which holds because the server lives only inside this
    // test.
    LocalHttpServer server([&c](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{c.status, c.body, c.contentType};
    });
    ASSERT_TRUE(server.start());
    qputenv("KESTOVA_VENDOR_URL", server.url(QString()).toString().toUtf8());
    ServerPriorityRepository repo(std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    AppLogBuffer::instance().clear();
    const ServerPriorityResult result = runTask(repo.fetchPriorityHosts());
    // Cleared straight after the fetch, so the address does not carry over into later tests.
    qunsetenv("KESTOVA_VENDOR_URL");
    EXPECT_EQ(result.status, c.expected);
    EXPECT_EQ(result.hosts, c.hosts);
    ASSERT_EQ(server.requestCount(), 1);
    // The repository asks for /v1/servers/priority under the base address, which is given here
    // with an empty path.
    EXPECT_EQ(server.requests()[0].target, QByteArray("/v1/servers/priority"));
    if (c.status != 200) {
        // A non-200 status logs exactly one line that names the status.
        ASSERT_EQ(AppLogBuffer::instance().length(), 1);
        EXPECT_EQ(AppLogBuffer::instance().snapshot()[0].message,
                  QStringLiteral("HTTP %1 from priority API").arg(c.status));
    }
}

// Hosts are trimmed but keep their case and order. A text/plain body is still read as JSON. An
// empty array, a number, a blank entry, an object or text that is not JSON gives invalidResponse.
// A 500 gives networkError even with a valid body.
INSTANTIATE_TEST_SUITE_P(
    Priority, PriorityFetch,
    ::testing::Values(
        PriorityCase{"json",
                     200,
                     R"([" B.example ","a.example"])",
                     "application/json",
                     ServerPriorityStatus::success,
                     {"B.example", "a.example"}},
        PriorityCase{"text", 200, R"(["a"])", "text/plain", ServerPriorityStatus::success, {"a"}},
        PriorityCase{
            "empty", 200, "[]", "application/json", ServerPriorityStatus::invalidResponse, {}},
        PriorityCase{"number",
                     200,
                     R"(["a", 1])",
                     "application/json",
                     ServerPriorityStatus::invalidResponse,
                     {}},
        PriorityCase{"blank",
                     200,
                     R"(["a", "  "])",
                     "application/json",
                     ServerPriorityStatus::invalidResponse,
                     {}},
        PriorityCase{"object",
                     200,
                     R"({"hosts":["a"]})",
                     "application/json",
                     ServerPriorityStatus::invalidResponse,
                     {}},
        PriorityCase{
            "not_json", 200, "a,b", "text/plain", ServerPriorityStatus::invalidResponse, {}},
        PriorityCase{"server_error",
                     500,
                     "[\"a\"]",
                     "application/json",
                     ServerPriorityStatus::networkError,
                     {}}));

TEST(PriorityFetch, UnreachableServiceIsANetworkError) {
    QTcpServer closed;
    // Listens on a free port and closes it, so the vendor address refuses connections.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    qputenv("KESTOVA_VENDOR_URL", QStringLiteral("http://127.0.0.1:%1").arg(port).toUtf8());
    ServerPriorityRepository repo(std::make_shared<ApiClient>(std::make_shared<HttpClient>()));
    AppLogBuffer::instance().clear();
    const ServerPriorityResult result = runTask(repo.fetchPriorityHosts());
    qunsetenv("KESTOVA_VENDOR_URL");
    EXPECT_EQ(result.status, ServerPriorityStatus::networkError);
    ASSERT_EQ(AppLogBuffer::instance().length(), 1);
    EXPECT_TRUE(AppLogBuffer::instance().snapshot()[0].message.startsWith(
        QStringLiteral("request failed — ")));
    EXPECT_EQ(AppLogBuffer::instance().snapshot()[0].level, AppLogLevel::error);
}

// The priority list gets the HTTP client's own bounds: a body that never ends is cut, and the
// request ends with a network error instead of holding its connection.
TEST(PriorityFetch, EndlessBodiesEndTheRequest) {
    // The first pass floods 64 KiB blocks. The second drips one bracket every 20 ms. Neither body
    // ever ends.
    for (const int trickleMs : {0, 20}) {
        SCOPED_TRACE(trickleMs);
        LocalHttpServer server([trickleMs](const LocalHttpServer::Request&) {
            LocalHttpServer::Response response{200, QByteArray(64 * 1024, '['), "application/json"};
            response.endless = true;
            response.trickleMs = trickleMs;
            if (trickleMs > 0) response.body = "[";
            return response;
        });
        ASSERT_TRUE(server.start());
        qputenv("KESTOVA_VENDOR_URL", server.url(QString()).toString().toUtf8());
        // The two 150 ms timings keep the drip case short, so it ends long before the 20 s wait.
        ServerPriorityRepository repo(
            std::make_shared<ApiClient>(std::make_shared<HttpClient>()),
            {std::chrono::milliseconds(150), std::chrono::milliseconds(150)});
        const ServerPriorityResult result =
            runTask(repo.fetchPriorityHosts(), std::chrono::seconds(20));
        qunsetenv("KESTOVA_VENDOR_URL");
        // Cutting the body is reported as a network error, not as an invalid response.
        EXPECT_EQ(result.status, ServerPriorityStatus::networkError);
        // While the client lives. The bound only has to cover a slow (instrumented) build:
        // the wait ends as soon as the server sees the close.
        EXPECT_TRUE(test::waitUntil([&] { return server.openConnections() == 0; },
                                    std::chrono::seconds(60)));
    }
}

}  // namespace
}  // namespace kestova
