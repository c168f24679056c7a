/*
 * Drives SubscriptionRepository against a local HTTP server from CatalogFixture, checking how
 * fetches and refreshes turn statuses, addresses, time-outs and broken bodies into results and log
 * lines, and how the stored document is written, read back, cached and edited. A test sets the
 * server's reply with answer or respond, runs a repository task to its end with runTask, then
 * reads the stored catalog back with getCurrent or currentCatalog. Tasks created before any is
 * awaited are started together, which is how concurrent refreshes and overlapping edits are
 * tested. Messages are compared in English, and one test swaps the global preferences store and
 * puts the fixture's store back at its end.
 */
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "core/l10n/app_language.h"
#include "core/platform/json_file_preferences_store.h"
#include "data/mappers/server_mapper.h"
#include "support/catalog_fixture.h"

namespace kestova {
namespace {

using test::LocalHttpServer;
using test::runTask;
using test::subscriptionBody;
using test::vless;
using namespace std::chrono_literals;

// Accepts connections and never answers; counts the connections the client has closed.
class SilentServer {
public:
    // Takes every waiting connection in the loop, so none is left unaccepted, and counts each one
    // accepted and each one closed.
    SilentServer() {
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_accepted;
                // This server never closes a socket itself, so each close counted is the client's.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++m_closed; });
            }
        });
        // Port 0 lets the system choose a free port, which address reads back.
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    QString address() const {
        // The path carries no meaning: no request here ever gets an answer.
        return QStringLiteral("http://127.0.0.1:%1/sub/key").arg(m_server.serverPort());
    }
    int accepted() const { return m_accepted; }
    int closed() const { return m_closed; }

private:
    QTcpServer m_server;
    int m_accepted = 0;
    int m_closed = 0;
};

class SubscriptionRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override { AppLanguageScope::setCurrent(AppLanguage::english); }
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
    // Reads the stored catalog; empty when none is stored or the stored one cannot be read.
    std::optional<StoredSubscription> current() { return runTask(f.repository->getCurrent()); }
    // A fresh fixture per test, with its repository, local server, data source and store.
    test::CatalogFixture f;
};

// The vendor body keeps its entries in order: a, the number 42, a socks link and b. server_nodes
// pairs with these raw positions, so " Node-A " goes to a trimmed, the two middle names find no
// kept server and are dropped, and "node-b" goes to b.
TEST_F(SubscriptionRepositoryTest, FetchKeepsSupportedLinksAndPairsNodesByPosition) {
    const QString a = vless("a.example", "de:A");
    const QString b = QStringLiteral("trojan://secret@b.example:443#B");
    QJsonObject extra;
    extra.insert("server_nodes", QJsonArray{" Node-A ", "ignored", "skipped too", "node-b"});
    // A byte count given as a numeric string is accepted.
    extra.insert("traffic_limit_bytes", "1073741824");
    // A fractional byte count is cut to 5.
    extra.insert("traffic_used_bytes", 5.7);
    QJsonObject body =
        QJsonDocument::fromJson(subscriptionBody({a}, "2099-01-01T00:00:00Z", extra)).object();
    body.insert("servers", QJsonArray{a, 42, "socks://dXNlcjpwYXNz@c.example:1080", b});
    f.answer(200, QJsonDocument(body).toJson(), "text/plain");

    const SubscriptionFetchResult result = runTask(f.repository->fetchFromUrl(f.address()));
    ASSERT_EQ(result.status, SubscriptionFetchStatus::success);
    // One skip line for the number and one for the socks link.
    EXPECT_EQ(f.logged("Subscription: skipping unsupported server entry"), 2);
    const auto stored = current();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->servers(), (QStringList{a, b}));
    EXPECT_EQ(stored->serverNodes().value(ServerMapper::canonical(a)), QStringLiteral("Node-A"));
    EXPECT_EQ(stored->serverNodes().value(ServerMapper::canonical(b)), QStringLiteral("node-b"));
    EXPECT_EQ(stored->serverNodes().size(), 2);
    EXPECT_EQ(stored->trafficLimitBytes(), 1073741824);
    EXPECT_EQ(stored->trafficUsedBytes(), 5);
    EXPECT_EQ(stored->source(), SubscriptionSource::subscription);
    EXPECT_EQ(stored->sourceUrl(), f.address());
    // The stored expiry lies in 2099, so the catalog is not known to be expired.
    EXPECT_EQ(f.repository->knownExpired(), false);
    ASSERT_EQ(f.server.requestCount(), 1);
    // Each request carries the core header with this value.
    EXPECT_EQ(f.server.requests()[0].headers.value("x-kestova-core"), QByteArray("26.10.29"));
}

// One HTTP reply, the status it must become and the exact message shown to the user.
struct StatusCase {
    const char* name;
    int status;
    QByteArray body;
    SubscriptionFetchStatus expected;
    const char* message;
};
// Lets gtest print the case name for the parameter in its output.
void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.name;
}

class FetchStatuses : public SubscriptionRepositoryTest,
                      public ::testing::WithParamInterface<StatusCase> {};

TEST_P(FetchStatuses, BecomeResultsWithMessages) {
    const auto& c = GetParam();
    // A catalog is stored first: only a 404 may remove it.
    runTask(f.repository->saveManualServer(vless("old.example")));
    f.answer(c.status, c.body);
    const SubscriptionFetchResult result = runTask(f.repository->fetchFromUrl(f.address()));
    EXPECT_EQ(result.status, c.expected);
    EXPECT_EQ(result.message, QString::fromUtf8(c.message));
    EXPECT_FALSE(result.subscription);
    // With no origin given, a 404 deletes the catalog, as it does for ImportOrigin::userKey in
    // NotFoundFromALinkKeepsTheCatalog.
    EXPECT_EQ(current().has_value(), c.expected != SubscriptionFetchStatus::notFound);
}

// A 503 becomes serviceUnavailable and a 500 networkError naming the status; a 200 whose body is
// neither a document nor a list of links, or a document with an unreadable expiry, a server field
// that is no list or an empty list, becomes invalidResponse.
INSTANTIATE_TEST_SUITE_P(
    Subscription, FetchStatuses,
    ::testing::Values(
        StatusCase{"not_found", 404, "", SubscriptionFetchStatus::notFound,
                   "Key not found. Get a new key."},
        StatusCase{"unavailable", 503, "", SubscriptionFetchStatus::serviceUnavailable,
                   "The service is temporarily unavailable."},
        StatusCase{"other_status", 500, "", SubscriptionFetchStatus::networkError,
                   "The service returned HTTP 500."},
        StatusCase{"not_json", 200, "<html>", SubscriptionFetchStatus::invalidResponse,
                   "The service returned invalid data."},
        StatusCase{"array", 200, "[]", SubscriptionFetchStatus::invalidResponse,
                   "The service returned invalid data."},
        StatusCase{"bad_date", 200, subscriptionBody({vless("a.example")}, "soon"),
                   SubscriptionFetchStatus::invalidResponse, "The service returned invalid data."},
        StatusCase{"servers_not_list", 200, R"({"expires_at":"2099-01-01","servers":"x"})",
                   SubscriptionFetchStatus::invalidResponse, "The service returned invalid data."},
        StatusCase{"empty_list", 200, subscriptionBody({}),
                   SubscriptionFetchStatus::invalidResponse,
                   "The service returned invalid data."}));

// Addresses without a host are refused before any request; requestCount stays 0 across all three.
TEST_F(SubscriptionRepositoryTest, AddressWithoutHostSendsNothing) {
    for (const QString& address :
         {QStringLiteral("https://"), QStringLiteral("not a url"), QStringLiteral("")}) {
        const SubscriptionFetchResult result = runTask(f.repository->fetchFromUrl(address));
        EXPECT_EQ(result.status, SubscriptionFetchStatus::invalidResponse);
        EXPECT_EQ(result.message, QStringLiteral("Invalid link."));
    }
    EXPECT_EQ(f.server.requestCount(), 0);
}

// Only web addresses are ever requested: a "file:" address with a host would make Windows open
// a share on that host and send it the user's login. Whether the address was pasted, came
// from a link or was read from the stored document, it is refused before any request.
TEST_F(SubscriptionRepositoryTest, OnlyWebAddressesReachTheNetwork) {
    // The fixture server's port, so several refused addresses point at a server that would answer.
    const QString port = QString::number(f.server.port());
    const StoredSubscription mine({vless("mine.example")},
                                  QDateTime::currentDateTimeUtc().addDays(1),
                                  SubscriptionSource::manual);
    runTask(f.repository->save(mine));
    // The server would answer with a valid body, so a request count of 0 at the end shows no
    // address reached it.
    f.answer(200, subscriptionBody({vless("a.example")}));
    for (const QString& address :
         {QStringLiteral("file://attacker.example/s/x"), QStringLiteral("FILE://127.0.0.1/s/x"),
          "ftp://127.0.0.1:" + port + "/sub/key", "qrc://127.0.0.1:" + port + "/sub/key",
          "ws://127.0.0.1:" + port + "/sub/key", QStringLiteral("data://x/,{}")}) {
        SCOPED_TRACE(address.toStdString());
        // A pasted key and a link are refused the same way.
        for (const ImportOrigin origin : {ImportOrigin::userKey, ImportOrigin::link}) {
            const SubscriptionFetchResult result =
                runTask(f.repository->fetchFromUrl(address, origin));
            EXPECT_EQ(result.status, SubscriptionFetchStatus::invalidResponse);
            EXPECT_EQ(result.message, QStringLiteral("Invalid link."));
        }
        // normalisedAddress gives no value for each of these addresses either.
        EXPECT_FALSE(SubscriptionRepository::normalisedAddress(address));
    }
    // A stored document naming such an address is kept, and its refresh sends nothing.
    runTask(f.repository->save(StoredSubscription(
        {vless("kept.example")}, QDateTime::currentDateTimeUtc().addDays(1),
        SubscriptionSource::subscription, QStringLiteral("file://attacker.example/s/x"))));
    EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).message,
              QStringLiteral("Invalid link."));
    // The refused refresh leaves the stored servers as they were.
    EXPECT_EQ(current()->servers(), QStringList{vless("kept.example")});
    EXPECT_EQ(f.server.requestCount(), 0);
    // Web addresses in any letter case are taken.
    EXPECT_TRUE(
        runTask(f.repository->fetchFromUrl("HTTP://127.0.0.1:" + port + "/sub/key")).isSuccess());
    // One request: only the uppercase HTTP address reached the server.
    EXPECT_EQ(f.server.requestCount(), 1);
}

// A 404 means the user's own key is gone, and its catalog with it; an address handed over by a
// link says nothing about the catalog the user has.
TEST_F(SubscriptionRepositoryTest, NotFoundFromALinkKeepsTheCatalog) {
    // A manual catalog with no source address, expiring a day from now.
    const StoredSubscription mine({vless("mine.example")},
                                  QDateTime::currentDateTimeUtc().addDays(1),
                                  SubscriptionSource::manual);
    f.answer(404, "", "text/plain");
    for (const ImportOrigin origin : {ImportOrigin::link, ImportOrigin::userKey}) {
        // Saved again on each pass, since the userKey pass deletes it.
        runTask(f.repository->save(mine));
        const SubscriptionFetchResult result =
            runTask(f.repository->fetchFromUrl(f.address(), origin));
        EXPECT_EQ(result.status, SubscriptionFetchStatus::notFound);
        EXPECT_EQ(result.message, QStringLiteral("Key not found. Get a new key."));
        // Kept after a link's 404, gone after a user key's.
        EXPECT_EQ(current().has_value(), origin == ImportOrigin::link);
    }
}

// The third timing is the overall limit of the fetch: 150 ms against a reply held back for 3000
// ms.
TEST_F(SubscriptionRepositoryTest, SlowServiceTimesOutWithoutNamingTheAddress) {
    test::CatalogFixture slow({5000ms, 5000ms, 150ms});
    slow.answer(200, subscriptionBody({vless("a.example")}), "application/json", 3000);
    const SubscriptionFetchResult result = runTask(slow.repository->fetchFromUrl(slow.address()));
    EXPECT_EQ(result.status, SubscriptionFetchStatus::networkError);
    EXPECT_EQ(result.message,
              QStringLiteral("Failed to get a key. Check your internet connection."));
    // For this 150 ms fetch the line reads 0s, so the time is given in whole seconds.
    EXPECT_EQ(slow.logged("Subscription request timed out after 0s"), 1);
    // No log line may name the host.
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        EXPECT_FALSE(entry.message.contains(QStringLiteral("127.0.0.1")))
            << entry.message.toStdString();
    }
    // The receive time-out of the client itself gives the same result.
    test::CatalogFixture stalled({100ms, 100ms, 5000ms});
    stalled.answer(200, subscriptionBody({vless("a.example")}), "application/json", 3000);
    EXPECT_EQ(runTask(stalled.repository->fetchFromUrl(stalled.address())).status,
              SubscriptionFetchStatus::networkError);
    EXPECT_EQ(stalled.logged("Subscription request timed out"), 1);
}

TEST_F(SubscriptionRepositoryTest, RequestIsAbortedWhenTheOverallLimitPasses) {
    // Accepts the connection and never replies.
    SilentServer silent;
    // Only the 150 ms overall limit can end this fetch.
    test::CatalogFixture bounded({60s, 60s, 150ms});
    EXPECT_EQ(runTask(bounded.repository->fetchFromUrl(silent.address())).status,
              SubscriptionFetchStatus::networkError);
    // Left running, the request would hold its connection until the one-minute receive limit.
    EXPECT_TRUE(test::waitUntil([&] { return silent.closed() == 1; }));
    EXPECT_EQ(bounded.logged("Subscription request"), 1);  // the time-out warning only
}

// Bodies a broken or hostile service may send. Each fetch ends with one result and at most one
// log line, and its connection is closed: nothing keeps receiving after the answer.
TEST_F(SubscriptionRepositoryTest, HostileBodiesEndTheRequest) {
    // One reply, the status it must give, the single log line expected, and the overall limit, 10
    // s unless the case sets less.
    struct Case {
        const char* name;
        LocalHttpServer::Response response;
        SubscriptionFetchStatus status;
        const char* logLine;                    // the one line logged, or nullptr for none
        std::chrono::milliseconds limit = 10s;  // the whole fetch
    };
    using Response = LocalHttpServer::Response;
    const QByteArray valid = subscriptionBody({vless("a.example")});
    // The reply marked endless ends as invalidResponse with one parsing failure line, as the
    // oversized body below does.
    Response endless{200, QByteArray(64 * 1024, ' '), "application/json"};
    endless.endless = true;
    // A trickling reply keeps the connection busy, so the 60 s progress time-outs never fire and
    // the 400 ms overall limit gives networkError.
    Response dripping{200, " ", "application/json"};
    dripping.endless = true;
    dripping.trickleMs = 20;
    Response announced{200, valid, "application/json"};
    // The reply announces one byte more than the default body cap while the body itself is small
    // and valid; it is refused all the same.
    announced.announcedLength = HttpRequestOptions::defaultMaxBodyBytes + 1;
    // The garbage and cut-short bodies are refused without any log line; every other case logs
    // exactly the line it names.
    const Case cases[] = {
        {"endless body", endless, SubscriptionFetchStatus::invalidResponse,
         "Subscription parsing failed"},
        {"one byte at a time", dripping, SubscriptionFetchStatus::networkError,
         "Subscription request timed out after", 400ms},
        {"oversized announced length", announced, SubscriptionFetchStatus::invalidResponse,
         "Subscription parsing failed"},
        {"oversized body",
         Response{200, QByteArray(HttpRequestOptions::defaultMaxBodyBytes + 1, ' '),
                  "application/json"},
         SubscriptionFetchStatus::invalidResponse, "Subscription parsing failed"},
        {"garbage", Response{200, QByteArray("\x00\xff{[\"", 5), "application/json"},
         SubscriptionFetchStatus::invalidResponse, nullptr},
        {"body cut short", Response{200, valid.left(valid.size() / 2), "application/json"},
         SubscriptionFetchStatus::invalidResponse, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Progress time-outs far beyond the test: only the overall limit or the cap can end it.
        test::CatalogFixture hostile({60s, 60s, c.limit});
        // Each request is answered with the case's reply.
        hostile.respond = [&](const LocalHttpServer::Request&) { return c.response; };
        const SubscriptionFetchResult result =
            runTask(hostile.repository->fetchFromUrl(hostile.address()));
        EXPECT_EQ(result.status, c.status);
        // The log must hold exactly the named line, or nothing.
        EXPECT_EQ(AppLogBuffer::instance().snapshot().size(), c.logLine ? 1u : 0u);
        if (c.logLine) {
            EXPECT_EQ(hostile.logged(QString::fromUtf8(c.logLine)), 1);
        }
        EXPECT_TRUE(test::waitUntil([&] { return hostile.server.openConnections() == 0; }));
        // A refused body stores no catalog.
        EXPECT_FALSE(runTask(hostile.repository->getCurrent()));
    }
}

// The reserved .invalid top-level domain never resolves, so the request fails in transport.
TEST_F(SubscriptionRepositoryTest, TransportErrorsAreLoggedWithoutTheAddress) {
    const SubscriptionFetchResult result =
        runTask(f.repository->fetchFromUrl(QStringLiteral("http://no-such-host.invalid/sub/key")));
    EXPECT_EQ(result.status, SubscriptionFetchStatus::networkError);
    EXPECT_EQ(f.logged("Subscription request failed"), 1);
    // Neither the host nor the path may appear in any log line.
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        EXPECT_FALSE(entry.message.contains(QStringLiteral("no-such-host")))
            << entry.message.toStdString();
        EXPECT_FALSE(entry.message.contains(QStringLiteral("sub/key")))
            << entry.message.toStdString();
    }
}

// Addresses with characters a strict reading refuses are saved encoded, and every later refresh
// reads the saved form back; an address saved decoded by an earlier version still refreshes.
TEST_F(SubscriptionRepositoryTest, AddressesAreSavedEncodedAndRefreshed) {
    struct Case {
        QString path;     // as the user gives it
        QString encoded;  // as it is saved and requested
    };
    // Spaces, |, braces and double quotes are percent-encoded, an existing %20 is kept rather than
    // encoded again, and the query is encoded like the path.
    const Case cases[] = {
        {"/sub/my key", "/sub/my%20key"},
        {"/sub/a%20b", "/sub/a%20b"},
        {"/sub/a|b{c}\"d\"", "/sub/a%7Cb%7Bc%7D%22d%22"},
        {"/sub/key?token=a b|c", "/sub/key?token=a%20b%7Cc"},
    };
    f.answer(200, subscriptionBody({vless("a.example")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const QString given = QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()) + c.path;
        const QString saved =
            QStringLiteral("http://127.0.0.1:%1").arg(f.server.port()) + c.encoded;
        ASSERT_EQ(runTask(f.repository->fetchFromUrl(given)).status,
                  SubscriptionFetchStatus::success);
        EXPECT_EQ(current()->sourceUrl(), saved);
        // target is the path as the server received it, so the encoded form is what is sent.
        EXPECT_EQ(f.server.requests().back().target, c.encoded.toUtf8());
        EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).status,
                  SubscriptionFetchStatus::success);
        // The refresh sends the saved form unchanged.
        EXPECT_EQ(f.server.requests().back().target, c.encoded.toUtf8());
        EXPECT_EQ(current()->sourceUrl(), saved);
    }
    // Saved before addresses were encoded: read, refreshed, and then saved encoded.
    const StoredSubscription old(
        {vless("old.example")}, QDateTime::currentDateTimeUtc().addDays(1),
        SubscriptionSource::subscription,
        QStringLiteral("http://127.0.0.1:%1/sub/my key").arg(f.server.port()));
    runTask(f.repository->save(old));
    EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).status,
              SubscriptionFetchStatus::success);
    // After the refresh the address is stored in its encoded form.
    EXPECT_EQ(current()->sourceUrl(),
              QStringLiteral("http://127.0.0.1:%1/sub/my%20key").arg(f.server.port()));
    EXPECT_EQ(current()->servers(), QStringList{vless("a.example")});
    // Scheme and host are still required.
    for (const QString& bad : {QStringLiteral("//127.0.0.1/x"), QStringLiteral("http:///a b")}) {
        EXPECT_EQ(runTask(f.repository->fetchFromUrl(bad)).message,
                  QStringLiteral("Invalid link."));
    }
}

// A manual catalog is stored first; the fetched body is a valid document except that no server
// entry maps: a socks link, a number and plain text.
TEST_F(SubscriptionRepositoryTest, ImportWithoutAUsableLinkKeepsTheCatalog) {
    const StoredSubscription mine({vless("mine.example")},
                                  QDateTime::currentDateTimeUtc().addDays(1),
                                  SubscriptionSource::manual);
    runTask(f.repository->save(mine));
    QJsonObject body = QJsonDocument::fromJson(subscriptionBody({})).object();
    body.insert("servers", QJsonArray{"socks://dXNlcjpwYXNz@c.example:1080", 7, "text"});
    f.answer(200, QJsonDocument(body).toJson());
    const SubscriptionFetchResult result = runTask(f.repository->fetchFromUrl(f.address()));
    EXPECT_EQ(result.status, SubscriptionFetchStatus::invalidResponse);
    EXPECT_EQ(result.message, QStringLiteral("The service returned invalid data."));
    ASSERT_TRUE(current());
    EXPECT_EQ(current()->servers(), mine.servers());
    // The manual catalog still has no source address, so the refused import did not attach its
    // own.
    EXPECT_EQ(current()->sourceUrl(), std::nullopt);
}

// Dates at the edges of what the stored form holds are kept at its edge, so what is saved always
// reads back (and the catalog is not lost to its expiry date).
TEST_F(SubscriptionRepositoryTest, ExpiryDatesAtTheEdgesOfTheCalendarReadBack) {
    // The latest and earliest instants the stored form holds; a date beyond either edge is stored
    // at that edge.
    const QDateTime last(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
    const QDateTime first(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    struct Case {
        const char* expiresAt;
        QDateTime stored;
    };
    // 23:59 at -05 is 04:59 on 10000-01-01 UTC, past last, so it is stored as last; 03:00 at +14
    // on 0001-01-01 is 13:00 the day before in UTC, before first, so it is stored as first. A date
    // alone is local midnight, which falls before first in zones east of UTC, so for it only the
    // bounds are checked.
    const Case cases[] = {
        {"9999-12-31T23:59-05", last},
        {"9999-12-31T23:59:59-14:00", last},
        {"9999-12-31T23:59:59.999Z", last},
        {"9999-12-31T20:00:00Z", QDateTime(QDate(9999, 12, 31), QTime(20, 0), Qt::UTC)},
        {"0001-01-01T00:00:00+05:00", first},
        {"0001-01-01T03:00:00+14", first},
        {"0001-01-01", QDateTime()},  // local midnight: at or after `first` depending on the zone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expiresAt);
        f.answer(200, subscriptionBody({vless("a.example")}, QString::fromUtf8(c.expiresAt)));
        const SubscriptionFetchResult result = runTask(f.repository->fetchFromUrl(f.address()));
        ASSERT_EQ(result.status, SubscriptionFetchStatus::success);
        const auto stored = current();
        ASSERT_TRUE(stored) << "the saved catalog does not read back";
        // The stored catalog equals what the fetch returned, clamped date included.
        EXPECT_EQ(*stored, *result.subscription);
        if (c.stored.isValid()) {
            EXPECT_EQ(stored->expiresAt(), c.stored);
        }
        EXPECT_GE(stored->expiresAt(), first);
        EXPECT_LE(stored->expiresAt(), last);
    }
}

// An in-memory store that counts the writes of each key.
class CountingStore : public test::SlowPreferencesStore {
public:
    // Counts the write for its key, then passes it on unchanged.
    QCoro::Task<> setString(QString key, QString value) override {
        writes[key] += 1;
        return SlowPreferencesStore::setString(std::move(key), std::move(value));
    }
    QHash<QString, int> writes;
};

// Saving an unchanged catalog does not write the document again (it can be megabytes), and
// listeners still hear of the save.
TEST_F(SubscriptionRepositoryTest, UnchangedSavesAreNotWritten) {
    // The counting store is installed before the data source and repository are built.
    auto store = std::make_shared<CountingStore>();
    setPreferencesStore(store);
    auto local = std::make_shared<LocalDataSource>();
    auto repository = std::make_shared<SubscriptionRepository>(local, f.api);
    const QString key = LocalDataSource::subscriptionJsonKey;
    const StoredSubscription stored({vless("a.example"), vless("b.example")},
                                    QDateTime::currentDateTimeUtc().addDays(1),
                                    SubscriptionSource::manual);
    // The first save writes the document once.
    runTask(repository->save(stored));
    EXPECT_EQ(store->writes.value(key), 1);
    int changes = 0;
    QObject::connect(repository.get(), &SubscriptionRepository::changed, [&] { ++changes; });
    // Saving the same catalog again writes nothing, yet changed is still emitted.
    runTask(repository->save(stored));
    EXPECT_EQ(store->writes.value(key), 1);
    EXPECT_EQ(changes, 1);
    runTask(repository->insertServerAt(-1, vless("a.example")));
    EXPECT_EQ(store->writes.value(key), 1);  // already there: nothing to write
    // removeServer returns the position the link had, 0 here; removing it changes the document,
    // which is then written a second time.
    EXPECT_EQ(
        runTask(repository->removeServer(ServerMapper::fromConfigUrl(vless("a.example"))->id())),
        0);
    EXPECT_EQ(store->writes.value(key), 2);
    EXPECT_EQ(runTask(repository->getCurrent())->servers(), QStringList{vless("b.example")});
    // Puts the fixture's own store back, so what runs afterwards sees it again.
    setPreferencesStore(f.env.store);
}

TEST_F(SubscriptionRepositoryTest, RefreshOfADestroyedRepositoryEndsWithoutLateEffects) {
    SilentServer silent;
    test::CatalogFixture slow({60s, 60s, 60s});
    // The stored address points at the silent server, so the traffic refresh waits for a reply
    // that never comes.
    const StoredSubscription stored({vless("a.example")},
                                    QDateTime(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC),
                                    SubscriptionSource::subscription, silent.address());
    runTask(slow.repository->save(stored));
    // A traffic refresh nobody holds the repository for, as a detached one runs.
    auto refresh = slow.repository->refreshTraffic();
    // The request has reached the server and is waiting.
    ASSERT_TRUE(test::waitUntil([&] { return silent.accepted() == 1; }));
    slow.repository.reset();  // the last owner lets go while the request waits
    // The task still ends within 5 s, with the unknown quota.
    EXPECT_EQ(runTask(std::move(refresh), 5s), TrafficQuota::unknown());
    // Ending the task closed its connection.
    EXPECT_TRUE(test::waitUntil([&] { return silent.closed() == 1; }));
    // The stored document is left exactly as it was saved.
    EXPECT_EQ(runTask(slow.local->getSubscriptionJson()),
              QString::fromStdString(stored.toJson().dump()));
}

TEST_F(SubscriptionRepositoryTest, ConcurrentRefreshesShareOneRequest) {
    f.answer(200, subscriptionBody({vless("a.example")}));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // The reply is held back 100 ms, so both refreshes below start while it is pending.
    f.answer(200, subscriptionBody({vless("b.example")}), "application/json", 100);
    auto first = f.repository->refreshFromSavedUrl();
    auto second = f.repository->refreshFromSavedUrl();
    EXPECT_TRUE(runTask(std::move(first)).isSuccess());
    EXPECT_TRUE(runTask(std::move(second)).isSuccess());
    // One request for the fetch plus one shared by both refreshes makes 2.
    EXPECT_EQ(f.server.requestCount(), 2);
    EXPECT_EQ(current()->servers(), QStringList{vless("b.example")});
    // Once settled, a new refresh asks again.
    runTask(f.repository->refreshFromSavedUrl());
    // The third request.
    EXPECT_EQ(f.server.requestCount(), 3);
}

TEST_F(SubscriptionRepositoryTest, RefreshThatEndsAfterTheCatalogWasReplacedStoresNothing) {
    f.answer(200, subscriptionBody({vless("a.example")}));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // Held back 200 ms, so the manual save below lands while the refresh waits.
    f.answer(200, subscriptionBody({vless("late.example")}), "application/json", 200);
    auto refresh = f.repository->refreshFromSavedUrl();
    // Meanwhile the user pastes a manual key, which replaces the catalog.
    runTask(f.repository->clear());
    runTask(f.repository->saveManualServer(vless("manual.example")));
    // The refresh still reports success, but its result is not stored over the manual catalog.
    EXPECT_TRUE(runTask(std::move(refresh)).isSuccess());
    EXPECT_EQ(current()->servers(), QStringList{vless("manual.example")});
}

TEST_F(SubscriptionRepositoryTest, EmptyRefreshKeepsServersButUpdatesExpiryAndTraffic) {
    f.answer(200, subscriptionBody({vless("a.example")}, "2099-01-01T00:00:00Z"));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    QJsonObject extra;
    extra.insert("traffic_limit_bytes", 100);
    // An empty server list dated in the past, with a traffic limit.
    f.answer(200, subscriptionBody({}, "2000-01-01T00:00:00Z", extra));
    const SubscriptionFetchResult result = runTask(f.repository->refreshFromSavedUrl());
    // The refresh is refused for its empty list, yet the expiry and limit are taken and the
    // servers kept.
    EXPECT_EQ(result.status, SubscriptionFetchStatus::invalidResponse);
    const auto stored = current();
    EXPECT_EQ(stored->servers(), QStringList{vless("a.example")});
    EXPECT_EQ(stored->expiresAt(), QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(stored->trafficLimitBytes(), 100);
    // knownExpired follows the stored expiry in 2000.
    EXPECT_EQ(f.repository->knownExpired(), true);
}

TEST_F(SubscriptionRepositoryTest, FailedRefreshKeepsTheCatalogAndSignalsListeners) {
    // With no saved address nothing is requested and this message is returned.
    EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).message,
              QStringLiteral("No subscription link saved — add one to refresh the list."));
    f.answer(200, subscriptionBody({vless("a.example")}));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    f.answer(404, "");
    int changes = 0;
    QObject::connect(f.repository.get(), &SubscriptionRepository::changed, [&] { ++changes; });
    // A 404 on a refresh still emits changed once.
    EXPECT_EQ(runTask(f.repository->refreshFromSavedUrl()).status,
              SubscriptionFetchStatus::notFound);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(current()->servers(), QStringList{vless("a.example")});  // a refresh never deletes
}

TEST_F(SubscriptionRepositoryTest, AppendingToManualAndFetchedCatalogs) {
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Appending to an empty store makes a manual catalog.
    EXPECT_EQ(runTask(f.repository->appendServer(vless("a.example"))), AppendServerStatus::added);
    auto stored = current();
    EXPECT_EQ(stored->source(), SubscriptionSource::manual);
    // Its expiry is about a day ahead; 5 seconds of slack cover the time the test takes.
    EXPECT_GE(stored->expiresAt(), start.addSecs(86400 - 5));
    // Same server, written differently (host case, remark): a duplicate by identity.
    EXPECT_EQ(runTask(f.repository->appendServer(vless("A.EXAMPLE", "other"))),
              AppendServerStatus::duplicate);
    // A different host is added: two servers now.
    EXPECT_EQ(runTask(f.repository->appendServer(vless("b.example"))), AppendServerStatus::added);
    EXPECT_EQ(current()->servers().size(), 2);

    f.answer(200, subscriptionBody({vless("s.example")}, "2030-01-01T00:00:00Z"));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // Appending to a fetched catalog keeps its source and its expiry.
    EXPECT_EQ(runTask(f.repository->appendServer(vless("c.example"))), AppendServerStatus::added);
    stored = current();
    EXPECT_EQ(stored->servers(), (QStringList{vless("s.example"), vless("c.example")}));
    EXPECT_EQ(stored->expiresAt(), QDateTime(QDate(2030, 1, 1), QTime(0, 0), Qt::UTC));  // kept
    runTask(f.repository->refreshFromSavedUrl());
    EXPECT_EQ(current()->servers(),
              QStringList{vless("s.example")});  // the refresh replaces the list
}

TEST_F(SubscriptionRepositoryTest, EditsByIdentity) {
    const QString a = vless("a.example", "de:A");
    const QString b = vless("b.example", "B");
    QJsonObject extra;
    // Only the first server gets a node.
    extra.insert("server_nodes", QJsonArray{"node-a"});
    f.answer(200, subscriptionBody({a, b}, "2099-01-01T00:00:00Z", extra));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // An id is kind, host and port joined by |, followed by the node when the link has one.
    const QString idA = QStringLiteral("vless|a.example|443|node-a");
    const QString idB = QStringLiteral("vless|b.example|443");

    const QString renamed = vless("a.example", "de:Renamed");
    // Blanks around the id are trimmed before it is looked up.
    EXPECT_TRUE(runTask(f.repository->replaceServer(QStringLiteral("  ") + idA, renamed)));
    auto stored = current();
    EXPECT_EQ(stored->servers()[0], renamed);
    // The node moves to the new link's canonical form.
    EXPECT_EQ(stored->serverNodes().value(ServerMapper::canonical(renamed)),
              QStringLiteral("node-a"));
    EXPECT_EQ(stored->serverNodes().value(ServerMapper::canonical(a)),
              QStringLiteral("node-a"));  // old entry stays
    // An empty or unknown id replaces nothing and returns false.
    EXPECT_FALSE(runTask(f.repository->replaceServer(QString(), renamed)));
    EXPECT_FALSE(runTask(f.repository->replaceServer(QStringLiteral("vless|zzz|1"), renamed)));

    // removeServer returns the removed link's position, 1 here, and -1 once it is gone.
    EXPECT_EQ(runTask(f.repository->removeServer(idB)), 1);
    EXPECT_EQ(runTask(f.repository->removeServer(idB)), -1);
    // -1 inserts at the end: renamed, b.
    runTask(f.repository->insertServerAt(-1, b));
    runTask(f.repository->insertServerAt(0, b));  // already there: nothing happens
    // A position past the end is taken as the end: renamed, b, c.
    runTask(f.repository->insertServerAt(99, vless("c.example")));
    // d, renamed, b, c.
    runTask(f.repository->insertServerAt(0, vless("d.example")));
    EXPECT_EQ(current()->servers(),
              (QStringList{vless("d.example"), renamed, b, vless("c.example")}));
}

TEST_F(SubscriptionRepositoryTest, OverlappingEditsAreAllKept) {
    runTask(f.repository->saveManualServer(vless("a.example")));
    // Three edits are started before any is awaited; all three must show in the final list.
    auto first = f.repository->appendServer(vless("b.example"));
    auto second = f.repository->appendServer(vless("c.example"));
    auto third = f.repository->removeServer(QStringLiteral("vless|a.example|443"));
    runTask(std::move(first));
    runTask(std::move(second));
    // a was at position 0 when it was removed.
    EXPECT_EQ(runTask(std::move(third)), 0);
    EXPECT_EQ(current()->servers(), (QStringList{vless("b.example"), vless("c.example")}));
}

// Readers that arrive while a document is read (here in slices of one link) share the reading,
// and the slices map exactly what one pass maps: unmappable links skipped, the first of an id kept.
TEST_F(SubscriptionRepositoryTest, CatalogIsReadOnceAndMappedInSlicesAsInOnePass) {
    SubscriptionRepository::Timings timings;
    timings.mappingSlice = 0ms;
    // A new repository with these timings, sharing the fixture's data source and api.
    auto repository = std::make_shared<SubscriptionRepository>(f.local, f.api, timings);
    // Position 1 fails to map, position 3 repeats a.example:443 and is dropped as a duplicate id,
    // and position 5 differs from b only by port, so it is a server of its own.
    const QStringList links{vless("a.example", "de:A"),
                            QStringLiteral("vless://@broken.example:443"),
                            vless("b.example", "B&premium"),
                            vless("a.example", "A again"),
                            QStringLiteral("trojan://secret@c.example:443#C"),
                            vless("b.example", "B", 8443)};
    StoredSubscription::Nodes nodes;
    // A node keyed by the canonical form of link 2 gives b an id ending in node-b.
    nodes.insert(ServerMapper::canonical(links[2]), QStringLiteral("node-b"));
    runTask(repository->save(StoredSubscription(links, QDateTime::currentDateTimeUtc().addDays(1),
                                                SubscriptionSource::manual, std::nullopt,
                                                std::nullopt, std::nullopt, nodes)));

    // Both readers start before either is awaited; they must get the same catalog object from a
    // single read.
    auto first = repository->currentCatalog();
    auto second = repository->currentCatalog();
    const auto catalog = runTask(std::move(first));
    ASSERT_TRUE(catalog);
    EXPECT_EQ(runTask(std::move(second)).get(), catalog.get());
    // A later reader gets the kept snapshot without a new read.
    EXPECT_EQ(runTask(repository->currentCatalog()).get(), catalog.get());
    EXPECT_EQ(repository->documentReads(), 1u);

    // The same links mapped in one pass, to compare with the result built in slices.
    const QList<Server> whole = ServerMapper::fromSubscription(links, nodes);
    ASSERT_EQ(catalog->servers.size(), whole.size());
    for (qsizetype i = 0; i < whole.size(); ++i) {
        EXPECT_EQ(catalog->servers[i].id(), whole[i].id());
        EXPECT_EQ(catalog->servers[i].name(), whole[i].name());
        EXPECT_EQ(catalog->servers[i].category(), whole[i].category());
    }
    // Each kept id points at its link's position in the raw list, so the skipped positions 1 and 3
    // do not shift the later ones.
    const QList<std::pair<QString, qsizetype>> linkIndexes{
        {QStringLiteral("vless|a.example|443"), 0},
        {QStringLiteral("vless|b.example|443|node-b"), 2},
        {QStringLiteral("trojan|c.example|443"), 4},
        {QStringLiteral("vless|b.example|8443"), 5}};
    EXPECT_EQ(catalog->linkIndexById.size(), linkIndexes.size());
    for (const auto& [id, index] : linkIndexes)
        EXPECT_EQ(catalog->linkIndexById.value(id, -1), index) << id.toStdString();
}

// The snapshot is kept while the stored text stays, whoever writes other keys (this store, or
// another process on the same file), and read anew only when the catalog itself changes.
TEST_F(SubscriptionRepositoryTest, CatalogIsReadAgainOnlyWhenItChanges) {
    const QDateTime expiry(QDate(2099, 1, 1), QTime(0, 0), Qt::UTC);
    runTask(f.repository->save(StoredSubscription({vless("a.example"), vless("b.example")}, expiry,
                                                  SubscriptionSource::manual)));
    const auto first = runTask(f.repository->currentCatalog());
    ASSERT_TRUE(first);
    EXPECT_EQ(f.repository->documentReads(), 1u);

    // A write through this store to a key other than the catalog.
    runTask(f.local->setSelectedServerHost(first->servers.at(1).id()));
    {
        // A second store on the same file stands for another process; the scope closes it before
        // the next local write.
        JsonFilePreferencesStore other(f.env.preferencesPath());
        runTask(other.setStringList(LocalDataSource::routingGeoCategoriesKey, {"ads"}));
    }
    runTask(f.local->setSelectedServerHost(first->servers.at(0).id()));  // takes in the file
    // The routing categories show the other store's write was taken in, yet the catalog snapshot
    // is the same object and was not read again.
    EXPECT_EQ(runTask(f.local->getRoutingCategories()), QStringList{"ads"});
    EXPECT_EQ(runTask(f.repository->currentCatalog()).get(), first.get());
    EXPECT_EQ(f.repository->documentReads(), 1u);

    // Another process replaces the catalog: the next write here takes it in, and it is read.
    const StoredSubscription replaced({vless("c.example")}, expiry, SubscriptionSource::manual);
    {
        JsonFilePreferencesStore other(f.env.preferencesPath());
        // The other store replaces the catalog document itself.
        runTask(other.setString(LocalDataSource::subscriptionJsonKey,
                                QString::fromStdString(replaced.toJson().dump())));
    }
    // Any local write takes in the file, here one that clears the selected server.
    runTask(f.local->setSelectedServerHost(std::nullopt));
    const auto second = runTask(f.repository->currentCatalog());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->subscription, replaced);
    // The changed catalog text makes the repository read it a second time.
    EXPECT_EQ(f.repository->documentReads(), 2u);
}

TEST_F(SubscriptionRepositoryTest, UnreadableDocumentIsReadOnceAndKept) {
    // servers is a number, so this document cannot be read.
    const QString damaged = QStringLiteral(R"({"expires_at":"2099-01-01","servers":5})");
    runTask(f.local->setSubscriptionJson(damaged));
    EXPECT_FALSE(current());
    EXPECT_FALSE(current());
    EXPECT_FALSE(runTask(f.repository->currentCatalog()));
    // The failed read happens once and its outcome is kept, not retried on each call.
    EXPECT_EQ(f.repository->documentReads(), 1u);
    EXPECT_EQ(f.logged("Stored subscription is unreadable"), 1);
    // The damaged text is left in storage, not deleted.
    EXPECT_EQ(runTask(f.local->getSubscriptionJson()), damaged);
}

// A stored document and the exact error fromJson must throw, or none when the document must read.
struct DocumentCase {
    const char* name;
    const char* json;
    std::optional<const char*> error;
};
// Lets gtest print the case name for the parameter in its output.
void PrintTo(const DocumentCase& c, std::ostream* os) {
    *os << c.name;
}

class StoredDocument : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(StoredDocument, ReadsOrNamesTheFault) {
    const auto& c = GetParam();
    // Parsing happens outside the try block, so only fromJson's error is caught below.
    const nlohmann::json doc = nlohmann::json::parse(c.json);
    if (c.error) {
        try {
            StoredSubscription::fromJson(doc);
            // Reached only when fromJson returned without throwing.
            FAIL() << "expected " << *c.error;
        } catch (const SubscriptionFormatError& e) {
            EXPECT_STREQ(e.what(), *c.error);
        }
    } else {
        EXPECT_NO_THROW(StoredSubscription::fromJson(doc));
    }
}

// An unknown source value is read, not refused; the reading test below shows it becomes manual.
INSTANTIATE_TEST_SUITE_P(
    Subscription, StoredDocument,
    ::testing::Values(DocumentCase{"root", "[]", "Subscription root must be an object"},
                      DocumentCase{"servers",
                                   R"({"expires_at":"2099-01-01","source":"manual","servers":{}})",
                                   "Subscription servers must be a list"},
                      DocumentCase{"expiry", R"({"expires_at":5,"source":"manual","servers":[]})",
                                   "Subscription expires_at must be a string"},
                      DocumentCase{"no_source", R"({"expires_at":"2099-01-01","servers":[]})",
                                   "Subscription source must be a string"},
                      DocumentCase{"unknown_source",
                                   R"({"expires_at":"2099-01-01","source":"weird","servers":[]})",
                                   std::nullopt}));

TEST(StoredSubscription, DocumentRoundTripAndReadingRules) {
    const QString a = vless("a.example");
    StoredSubscription subscription({a}, QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::UTC),
                                    SubscriptionSource::subscription,
                                    QStringLiteral("https://s.example/k"), 10, 0,
                                    {{ServerMapper::canonical(a), QStringLiteral("n1")}});
    // The exact text is checked, key order and millisecond UTC date included.
    const std::string text = subscription.toJson().dump();
    EXPECT_EQ(
        text,
        R"({"expires_at":"2026-01-31T00:00:00.000Z","source":"subscription","source_url":"https://s.example/k",)"
        R"("servers":[")" +
            a.toStdString() +
            R"("],"traffic_limit_bytes":10,"traffic_used_bytes":0,)"
            R"("server_nodes":{")" +
            ServerMapper::canonical(a).toStdString() + R"(":"n1"}})");
    EXPECT_EQ(StoredSubscription::fromJson(nlohmann::json::parse(text)), subscription);

    // Reading drops what it cannot use rather than failing: an unknown source becomes manual, an
    // empty source_url none, the number, socks and https entries are skipped, a negative limit
    // gives none, and of the nodes the blank name and the number are dropped while " v " is
    // trimmed.
    const StoredSubscription read = StoredSubscription::fromJson(nlohmann::json::parse(
        R"({"expires_at":"2026-01-31T03:00:00+03:00","source":"weird","source_url":"","servers":[")" +
        a.toStdString() + R"(",7,"socks://x@h:1","https://s"],"traffic_limit_bytes":-5,
            "server_nodes":{"k":"  ","j":" v ","n":3}})"));
    EXPECT_EQ(read.source(), SubscriptionSource::manual);
    EXPECT_EQ(read.sourceUrl(), std::nullopt);
    EXPECT_EQ(read.servers(), QStringList{a});
    // 03:00 at +03:00 is midnight UTC.
    EXPECT_EQ(read.expiresAt(), QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(read.trafficLimitBytes(), std::nullopt);
    EXPECT_EQ(read.serverNodes(), (StoredSubscription::Nodes{{"j", "v"}}));
    // An expiry exactly now counts as expired.
    EXPECT_TRUE(read.isExpired(read.expiresAt()));
    // One millisecond before the expiry it is not yet expired.
    EXPECT_FALSE(read.isExpired(read.expiresAt().addMSecs(-1)));
}

TEST(StoredSubscription, ParseOptionalBytes) {
    using nlohmann::json;
    // Numbers and trimmed numeric strings are read and fractions cut toward zero (3.9 gives 3,
    // -0.5 gives 0); negatives, non-numbers, null, booleans, 1e300, beyond what qint64 holds, and
    // the string "1.5" give none.
    const std::vector<std::pair<json, std::optional<qint64>>> cases = {
        {json(1073741824), 1073741824},
        {json(1073741824.0), 1073741824},
        {json("1073741824"), 1073741824},
        {json(" 42 "), 42},
        {json(0), 0},
        {json(-5), std::nullopt},
        {json("abc"), std::nullopt},
        {json("-1"), std::nullopt},
        {json(nullptr), std::nullopt},
        {json(true), std::nullopt},
        {json(3.9), 3},
        {json(-0.5), 0},
        {json(1e300), std::nullopt},
        {json("1.5"), std::nullopt}};
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(StoredSubscription::parseOptionalBytes(input), expected) << input.dump();
    }
}

TEST(StoredSubscription, IsoDatesAreReadInUtc) {
    EXPECT_EQ(parseIsoDateTime("2026-01-31T00:00:00.000Z"),
              QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::UTC));
    // Digits past milliseconds are cut: .123456 gives 123 ms.
    EXPECT_EQ(parseIsoDateTime("2026-01-31T00:00:00.123456Z"),
              QDateTime(QDate(2026, 1, 31), QTime(0, 0, 0, 123), Qt::UTC));
    // A space may stand for T; 01:30 at -01:30 is 03:00 UTC.
    EXPECT_EQ(parseIsoDateTime("2026-01-31 01:30-01:30"),
              QDateTime(QDate(2026, 1, 31), QTime(3, 0), Qt::UTC));
    // A date alone is read as local midnight and then converted to UTC.
    EXPECT_EQ(parseIsoDateTime("2026-01-31"),
              QDateTime(QDate(2026, 1, 31), QTime(0, 0), Qt::LocalTime).toUTC());
    // Empty text, a word, 30 February, hour 25 and a day-first date are all invalid.
    for (const char* bad : {"", "soon", "2026-02-30", "2026-01-31T25:00:00Z", "31.01.2026"}) {
        EXPECT_FALSE(parseIsoDateTime(QString::fromLatin1(bad)).isValid()) << bad;
    }
}

}  // namespace
}  // namespace kestova
