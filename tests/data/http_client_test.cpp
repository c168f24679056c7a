/*
 * Runs the HTTP client against a local test server. Error statuses come back as ordinary
 * responses, while time-outs, refused or unknown hosts, oversized bodies and cancellations are
 * thrown as HttpError with a distinct kind. Request options carry extra headers, the send, receive
 * and total time-outs, a body cap, and an object whose destruction aborts the request. Each get
 * returns a QCoro task, and runTask drives it to the end, with its own wait limit when one is
 * given.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "data/http/http_client.h"
#include "support/local_http_server.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using test::LocalHttpServer;
using test::runTask;
using namespace std::chrono_literals;

TEST(HttpClient, EveryStatusIsAResponseAndHeadersAreSent) {
    LocalHttpServer server([](const LocalHttpServer::Request& r) {
        // Only /missing and /down differ. Every other path, /ok included, answers 200 with JSON.
        if (r.target == "/missing") return LocalHttpServer::Response{404, "gone", "text/plain"};
        if (r.target == "/down") return LocalHttpServer::Response{503, "", "text/plain"};
        return LocalHttpServer::Response{200, "{\"ok\":true}", "application/json"};
    });
    ASSERT_TRUE(server.start());
    HttpClient client;
    HttpRequestOptions options;
    options.headers.append(std::pair<QByteArray, QByteArray>("X-Test", "1"));
    const HttpResponse ok = runTask(client.get(server.url("/ok"), options));
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, QByteArray("{\"ok\":true}"));
    EXPECT_EQ(ok.contentType, QByteArray("application/json"));
    // The header sent as X-Test is found under its lower-case name in what the server recorded.
    EXPECT_EQ(server.requests().back().headers.value("x-test"), QByteArray("1"));
    // A 404 or a 503 is returned as a status, not thrown.
    EXPECT_EQ(runTask(client.get(server.url("/missing"))).status, 404);
    EXPECT_EQ(runTask(client.get(server.url("/down"))).status, 503);
}

TEST(HttpClient, SlowAnswerTimesOutAndRefusedConnectionIsATransportError) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        // The fourth field delays the answer by 2000 ms, far past the 100 ms time-outs set below.
        return LocalHttpServer::Response{200, "late", "text/plain", 2000};
    });
    ASSERT_TRUE(server.start());
    HttpClient client;
    HttpRequestOptions options;
    options.sendTimeout = 100ms;
    options.receiveTimeout = 100ms;
    try {
        runTask(client.get(server.url("/slow"), options));
        FAIL() << "expected a time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
    }

    // Listening on port 0 gets a free port. Closing it straight away leaves a port with nothing
    // behind it, so the connection is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    try {
        runTask(client.get(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
        FAIL() << "expected a transport error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::transport);
    }
}

TEST(HttpClient, OverallLimitAndBodyCapEndTheTransfer) {
    LocalHttpServer server([](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response response{200, QByteArray(4096, 'x'), "text/plain"};
        response.headers.append(std::pair<QByteArray, QByteArray>("ETag", "\"abc\""));
        // Every piece arrives well within the progress time-outs; the whole takes 1.6 s.
        if (r.target == "/trickle") response.trickleMs = 100;
        return response;
    });
    ASSERT_TRUE(server.start());
    HttpClient client;

    HttpRequestOptions options;
    options.receiveTimeout = 1000ms;
    // Each 100 ms piece resets the 1000 ms receive time-out, so only the 300 ms total limit can
    // end the 1.6 s transfer.
    options.totalTimeout = 300ms;
    QElapsedTimer clock;
    clock.start();
    try {
        runTask(client.get(server.url("/trickle"), options));
        FAIL() << "expected a time-out";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::timeout);
    }
    // Under 1200 ms shows that the total limit ended the transfer, not its end or the receive
    // time-out.
    EXPECT_LT(clock.elapsed(), 1200);

    HttpRequestOptions capped;
    // A cap one byte below the 4096-byte body is refused as tooLarge. A cap of exactly 4096
    // passes, so the cap counts the limit itself as allowed.
    capped.maxBodyBytes = 4095;
    try {
        runTask(client.get(server.url("/whole"), capped));
        FAIL() << "expected a refusal";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::tooLarge);
    }
    capped.maxBodyBytes = 4096;
    const HttpResponse response = runTask(client.get(server.url("/whole"), capped));
    EXPECT_EQ(response.body.size(), 4096);
    // header() finds ETag by its lower-case name and gives an empty array for a header that is
    // absent.
    EXPECT_EQ(response.header("etag"), QByteArray("\"abc\""));
    EXPECT_EQ(response.header("X-Missing"), QByteArray());
}

// Every caller gets the same bounds without asking: a body that never ends is cut at the cap,
// and one that drips in steadily is cut when the progress time-outs add up, so no transfer
// outlives its caller's patience.
TEST(HttpClient, EndlessBodiesAreCutByDefault) {
    LocalHttpServer server([](const LocalHttpServer::Request& r) {
        LocalHttpServer::Response response{200, QByteArray(64 * 1024, 'x'), "text/plain"};
        // With endless set the server never finishes the body. /flood sends 64 KiB blocks, and
        // /drip sends one byte every 20 ms.
        response.endless = true;
        if (r.target == "/drip") {
            response.body = "x";
            response.trickleMs = 20;
        }
        return response;
    });
    ASSERT_TRUE(server.start());
    HttpClient client;
    struct Case {
        const char* path;
        HttpError::Kind kind;
    };
    for (const Case& c :
         {Case{"/flood", HttpError::Kind::tooLarge}, Case{"/drip", HttpError::Kind::timeout}}) {
        SCOPED_TRACE(c.path);
        HttpRequestOptions options;
        // Neither case sets a body cap, and /drip gets no total time-out, so the cuts come from
        // the client's defaults.
        options.sendTimeout = 150ms;
        options.receiveTimeout = 150ms;
        // The flood makes steady progress: only the cap may end it, however slow the build.
        if (c.kind == HttpError::Kind::tooLarge) options.totalTimeout = 20s;
        QElapsedTimer clock;
        clock.start();
        try {
            // The 20 s given to runTask limits the wait itself, so a transfer that is never cut
            // fails the test instead of hanging it.
            runTask(client.get(server.url(QString::fromLatin1(c.path)), options), 20s);
            FAIL() << "expected the transfer to be cut";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        if (c.kind == HttpError::Kind::timeout) {
            // With 150 ms progress time-outs, the drip must end within 2 s, well before the 20 s
            // wait.
            EXPECT_LT(clock.elapsed(), 2000);
        }
    }
}

TEST(HttpClient, TransportErrorKindNamesNoAddress) {
    HttpClient client;
    try {
        runTask(client.get(QUrl(QStringLiteral("http://no-such-host.invalid/secret"))));
        FAIL() << "expected a transport error";
    } catch (const HttpError& error) {
        EXPECT_EQ(error.kind(), HttpError::Kind::transport);
        // kindText gives the kind and the Qt network error, but not the host or the path that was
        // asked for.
        EXPECT_EQ(error.kindText(), QStringLiteral("transport (HostNotFoundError)"));
    }
}

TEST(HttpClient, RequestEndsAsCancelledWhenItsOwnerOrTheClientGoes) {
    LocalHttpServer server([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{200, "late", "text/plain", 60000};
    });
    ASSERT_TRUE(server.start());
    // The answer would take a minute: a request that is not ended at once fails the wait.
    const auto expectCancelled = [](QCoro::Task<HttpResponse> task) {
        try {
            runTask(std::move(task), 5s);
            FAIL() << "expected a cancellation";
        } catch (const HttpError& error) {
            EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
        }
    };
    auto client = std::make_unique<HttpClient>();
    auto owner = std::make_unique<QObject>();
    HttpRequestOptions options;
    // abortWith ties the request to owner, so destroying owner must end the request as cancelled.
    options.abortWith = owner.get();
    auto owned = client->get(server.url("/owned"), options);
    // Waiting until the server has seen the request makes sure the abort hits a request already
    // under way.
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 1; }));
    owner.reset();
    expectCancelled(std::move(owned));

    auto orphaned = client->get(server.url("/orphaned"));
    ASSERT_TRUE(test::waitUntil([&] { return server.requestCount() == 2; }));
    // Destroying the client while its request is pending also ends that request as cancelled, and
    // the task itself outlives the client.
    client.reset();
    expectCancelled(std::move(orphaned));
}

}  // namespace
}  // namespace kestova
