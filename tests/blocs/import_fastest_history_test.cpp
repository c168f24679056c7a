/*
 * Covers three parts of server handling: importing keys and subscription addresses through
 * SubscriptionImportService, picking the fastest server from a priority list served over HTTP, and
 * turning VPN state changes into stored connection sessions. CatalogFixture supplies a local HTTP
 * server, a subscription repository and log counting; ImportTest builds the selection bloc,
 * traffic cubit and importer on top of it. FastestTest starts a second local server for the
 * priority list and sets KESTOVA_VENDOR_URL to its address for the test. The history test drives a
 * VpnBloc with events and a clock the test moves by hand.
 */
#include <gtest/gtest.h>

#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/traffic/traffic_cubit.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/l10n/app_language.h"
#include "data/mappers/server_mapper.h"
#include "data/repositories/connection_history_repository.h"
#include "data/resolvers/fastest_server_resolver.h"
#include "services/connection_history_service.h"
#include "services/subscription_import_service.h"
#include "support/catalog_fixture.h"

namespace kestova {
namespace {

using test::LocalHttpServer;
using test::runTask;
using test::subscriptionBody;
using test::vless;
using namespace std::chrono_literals;

class ImportTest : public ::testing::Test {
protected:
    // English is forced so result messages can be compared as literal text.
    void SetUp() override { AppLanguageScope::setCurrent(AppLanguage::english); }
    void TearDown() override { AppLanguageScope::setCurrent(AppLanguage::system); }
    ApplyKeyResult apply(const QString& text) { return runTask(applyBuiltKey(text, importer)); }

    test::CatalogFixture f;
    // Members are initialised in declaration order, so f's repository and local source already
    // exist when these are built.
    std::shared_ptr<ServerSelectionBloc> selection =
        std::make_shared<ServerSelectionBloc>(f.local, f.repository);
    std::shared_ptr<TrafficCubit> traffic = std::make_shared<TrafficCubit>(f.repository);
    std::shared_ptr<SubscriptionImportService> importer =
        std::make_shared<SubscriptionImportService>(
            std::make_shared<SubscriptionExpiryNotifier>(f.repository), f.repository, selection,
            traffic);
};

// Surrounding spaces and newlines are trimmed before parsing; the canonical link is stored once, a
// repeat is reported as already added, and a share link never reaches the HTTP server (request
// count 0).
TEST_F(ImportTest, ShareLinksAreAppendedInCanonicalFormOnce) {
    const QString link = vless("a.example", "de:A");
    EXPECT_EQ(apply(QStringLiteral("  \n") + link + QStringLiteral(" \n")),
              (ApplyKeyResult{true, "Server added"}));
    EXPECT_EQ(apply(link), (ApplyKeyResult{false, "This configuration is already added."}));
    const auto stored = runTask(f.repository->getCurrent());
    EXPECT_EQ(stored->servers(), QStringList{ServerMapper::canonical(link)});
    EXPECT_EQ(f.server.requestCount(), 0);
}

// Empty, blank, an unsupported scheme, plain words and a vless link with nothing before the @ all
// give the same invalid-configuration message, store no catalog and make no request.
TEST_F(ImportTest, UnusableTextsAddNothing) {
    for (const char* text :
         {"", "   ", "socks://dXNlcjpwYXNz@h.example:1080", "hello", "vless://@h.example:443"}) {
        EXPECT_EQ(apply(QString::fromLatin1(text)),
                  (ApplyKeyResult{false, "Server not added: invalid configuration."}))
            << text;
    }
    EXPECT_FALSE(runTask(f.repository->getCurrent()));
    EXPECT_EQ(f.server.requestCount(), 0);
}

// importingChanged reports true then false around one import; one server gives "Server added", two
// give "Servers added", and the wait lets the selection bloc catch up. A 404 answer removes the
// stored catalog and leaves importing false.
TEST_F(ImportTest, SubscriptionAddressesAreImported) {
    std::vector<bool> importing;
    QObject::connect(importer.get(), &SubscriptionImportService::importingChanged,
                     [&] { importing.push_back(importer->importing()); });
    f.answer(200, subscriptionBody({vless("a.example")}));
    EXPECT_EQ(apply(f.address()), (ApplyKeyResult{true, "Server added"}));
    EXPECT_EQ(importing, (std::vector<bool>{true, false}));
    f.answer(200, subscriptionBody({vless("a.example"), vless("b.example")}));
    EXPECT_EQ(apply(f.address()), (ApplyKeyResult{true, "Servers added"}));
    ASSERT_TRUE(test::waitUntil(
        [&] { return !selection->state().isGated && selection->state().servers.size() == 2; }));

    f.answer(404, "");
    EXPECT_EQ(apply(f.address()), (ApplyKeyResult{false, "Key not found. Get a new key."}));
    EXPECT_FALSE(runTask(f.repository->getCurrent()));  // the catalog is gone
    EXPECT_FALSE(importer->importing());
}

// A link's address replaces the stored servers only after the user agreed; this decides when
// to ask and which host to name.
TEST_F(ImportTest, ALinkAsksBeforeReplacingServersFromAnotherAddress) {
    // hostReplacingServers returns the lowercased host to name when a link would replace stored
    // servers, and nullopt when nothing is stored, the link matches the stored address, or its
    // scheme is refused.
    const auto ask = [this](const QString& url) {
        return runTask(importer->hostReplacingServers(url));
    };
    // The port lets the stored address be rewritten by hand with another scheme case and spaces.
    const QString port = QString::number(f.server.port());
    // Nothing stored: nothing to replace.
    EXPECT_EQ(ask(f.address()), std::nullopt);

    f.answer(200, subscriptionBody({vless("a.example"), vless("b.example")}));
    ASSERT_TRUE(runTask(importer->importSubscription(f.address("/sub/mine"))).isSuccess());
    const struct {
        QString url;
        std::optional<QString> host;
    } cases[] = {
        // The stored address, however it is written, is a refresh.
        {f.address("/sub/mine"), std::nullopt},
        {"HTTP://127.0.0.1:" + port + "/sub/mine", std::nullopt},
        {" http://127.0.0.1:" + port + "/sub/mine ", std::nullopt},
        // Another address, path or query replaces the list.
        {f.address("/sub/other"), "127.0.0.1"},
        {f.address("/sub/mine?x=1"), "127.0.0.1"},
        {"https://Provider.Example/sub/mine", "provider.example"},
        // Refused without a request anyway: nothing is asked.
        {"file://attacker.example/s/x", std::nullopt},
        {"kestova://configure", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ask(c.url), c.host) << c.url.toStdString();

    // Servers pasted one by one are replaced too.
    runTask(f.repository->clear());
    runTask(f.repository->saveManualServer(vless("mine.example")));
    EXPECT_EQ(ask(f.address("/sub/mine")), QStringLiteral("127.0.0.1"));
}

// ---- fastest server -------------------------------------------------------------------------

class FastestTest : public ::testing::Test {
protected:
    // The handler copies priorityAnswer at each request, so a test can change the answer between
    // resolves.
    void SetUp() override {
        priorityServer.setHandler(
            [this](const LocalHttpServer::Request&) { return priorityAnswer; });
        ASSERT_TRUE(priorityServer.start());
        qputenv("KESTOVA_VENDOR_URL", priorityServer.url(QString()).toString().toUtf8());
    }
    // Removing the variable keeps later tests from using this server's address.
    void TearDown() override { qunsetenv("KESTOVA_VENDOR_URL"); }
    FastestServerResolution resolve(const QList<Server>& servers) {
        return runTask(resolver.resolve(servers));
    }
    static QList<Server> list(const QStringList& links,
                              const StoredSubscription::Nodes& nodes = {}) {
        return ServerMapper::fromSubscription(links, nodes);
    }

    test::CatalogFixture f;
    LocalHttpServer priorityServer;
    // Ranks b.example ahead of a.example by default.
    LocalHttpServer::Response priorityAnswer{200, R"(["b.example","a.example"])",
                                             "application/json"};
    FastestServerResolver resolver{std::make_shared<ServerPriorityRepository>(f.api), f.repository};
};

// Priority keys match trimmed and case-insensitive, in list order; a server with a node name is
// matched by that name and not by its host; among equal keys the first server wins (index 0 over
// the dup at index 3); an empty list on either side gives nullopt.
TEST(PriorityPick, ListOrderNodesAndFirstKeyWin) {
    const QString a = vless("a.example");
    const QString b = vless("b.example");
    const QString nodeOnly = vless("c.example", "x", 1);
    const StoredSubscription::Nodes nodes{{ServerMapper::canonical(nodeOnly), "Node-C"}};
    const QList<Server> servers =
        ServerMapper::fromSubscription({a, b, nodeOnly, vless("a.example", "dup", 2)}, nodes);
    EXPECT_EQ(pickServerByPriorityHosts({"b.example", "a.example"}, servers)->host(),
              QStringLiteral("b.example"));
    EXPECT_EQ(pickServerByPriorityHosts({" NODE-c "}, servers)->host(),
              QStringLiteral("c.example"));
    EXPECT_EQ(pickServerByPriorityHosts({"c.example"}, servers),
              std::nullopt);  // a node hides the host
    EXPECT_EQ(pickServerByPriorityHosts({"A.EXAMPLE"}, servers)->id(),
              servers[0].id());  // first of equal keys
    EXPECT_EQ(pickServerByPriorityHosts({}, servers), std::nullopt);
    EXPECT_EQ(pickServerByPriorityHosts({"a.example"}, {}), std::nullopt);
}

// Priority [b, a] over servers [a, b] picks b. No servers gives noServers, and a lone server
// tagged S&Streaming gives noRegularServers. When no priority host matches, the first regular
// server, a, is taken and one log line says so. An empty list, a list of numbers and a 502 answer
// all give priorityUnavailable.
TEST_F(FastestTest, ResolvesEveryStatus) {
    const QString a = vless("a.example");
    const QString b = vless("b.example");
    const QString streaming = vless("s.example", "S&Streaming");
    FastestServerResolution r = resolve(list({a, b}));
    ASSERT_EQ(r.status, FastestResolveStatus::success);
    EXPECT_EQ(r.server->host(), QStringLiteral("b.example"));

    EXPECT_EQ(resolve({}).status, FastestResolveStatus::noServers);
    EXPECT_EQ(resolve(list({streaming})).status, FastestResolveStatus::noRegularServers);

    priorityAnswer = {200, R"(["elsewhere.example"])", "application/json"};
    AppLogBuffer::instance().clear();
    r = resolve(list({streaming, a, b}));
    EXPECT_EQ(r.server->host(), QStringLiteral("a.example"));
    EXPECT_EQ(
        f.logged("Priority hosts [elsewhere.example] did not match regular servers; falling back "
                 "to first regular a.example"),
        1);

    for (const auto& answer : {LocalHttpServer::Response{200, "[]", "application/json"},
                               LocalHttpServer::Response{200, "[1]", "application/json"},
                               LocalHttpServer::Response{502, "", "text/plain"}}) {
        priorityAnswer = answer;
        EXPECT_EQ(resolve(list({a, b})).status, FastestResolveStatus::priorityUnavailable);
    }
}

// The resolver also refreshes the stored subscription: with both answers delayed 150 ms, the
// refreshed catalog adds b.example, which the priority list ranks first. A 503 on refresh falls
// back to the list passed in, picking a, and logs exactly one failure line.
TEST_F(FastestTest, RefreshesTheSubscriptionAtTheSameTime) {
    f.answer(200, subscriptionBody({vless("a.example")}));
    ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
    // Both answers are slow: run together, they finish in about one delay.
    f.answer(200, subscriptionBody({vless("a.example"), vless("b.example")}), "application/json",
             150);
    priorityAnswer.delayMs = 150;
    const FastestServerResolution r = resolve(list({vless("a.example")}));
    EXPECT_EQ(r.server->host(), QStringLiteral("b.example"));  // known only from the refresh

    f.answer(503, "");
    AppLogBuffer::instance().clear();
    EXPECT_EQ(resolve(list({vless("a.example")})).server->host(), QStringLiteral("a.example"));
    EXPECT_EQ(f.logged("Subscription refresh failed: SubscriptionFetchStatus.serviceUnavailable"),
              1);
}

// ---- connection history -----------------------------------------------------------------------

TEST(ConnectionHistory, StoresOneSessionPerConnectedPeriod) {
    test::TestEnvironment env;
    auto history =
        std::make_shared<ConnectionHistoryRepository>(std::make_shared<LocalDataSource>());
    // The service reads the clock through a lambda that captures now by reference, so moving now
    // moves the service's time.
    QDateTime now(QDate(2026, 12, 14), QTime(10, 0));
    ConnectionHistoryService service(history, std::make_shared<UsageStatsRepository>(),
                                     [&] { return now; });
    VpnBloc vpn;
    service.start(vpn);
    service.setCurrentServer(ServerMapper::fromConfigUrl(vless("a.example", "de:Frankfurt")));

    // Connecting, a disconnected status, then finishing: the tunnel never connected, so nothing is
    // stored.
    vpn.add(ConnectingStarted{});
    vpn.add(TunnelStatusReceived{{TunnelStatus::disconnected}});
    vpn.add(ConnectingFinished{});  // a failed connect stores nothing
    EXPECT_TRUE(runTask(history->load()).empty());

    vpn.add(ConnectingStarted{});
    vpn.add(TunnelStatusReceived{{TunnelStatus::connected}});
    // 61.9 s pass between connecting and disconnecting; the stored sec is 61, so the duration is
    // cut to whole seconds, while at keeps the connect time and name and cc come from the
    // "de:Frankfurt" label.
    now = now.addMSecs(61900);
    vpn.add(DisconnectingStarted{});
    vpn.add(DisconnectingFinished{});
    ASSERT_TRUE(test::waitUntil([&] { return runTask(history->load()).size() == 1; }));
    const ConnectionSession session = runTask(history->load()).front();
    EXPECT_EQ(session.name, QStringLiteral("Frankfurt"));
    EXPECT_EQ(session.cc, QStringLiteral("de"));
    EXPECT_EQ(session.at, QDateTime(QDate(2026, 12, 14), QTime(10, 0)));
    EXPECT_EQ(session.toJson()["sec"], 61);
}

}  // namespace
}  // namespace kestova
