/*
 * Tests ServerSelectionBloc against the catalog fixture. The cases cover gating of the start
 * screen, the cached and refreshed catalog, picking, removing, restoring and editing servers, and
 * how often stored documents are read. They also check that a pick rewrites only the chosen value
 * in the preferences file. SelectionTest sends events and then settles: it polls until
 * stateChanged has stopped firing and the preferences store has flushed, so assertions see both
 * the published state and what was written. Free tests cover resolveStoredChoice and the
 * keep-or-clear rules of copyWith on every optional field.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "data/mappers/server_mapper.h"
#include "support/catalog_fixture.h"

namespace kestova {
namespace {

using test::runTask;
using test::subscriptionBody;
using test::vless;
using test::waitUntil;
using namespace std::chrono_literals;

// nodes maps a canonical link to a node name that becomes part of the server's id, as idB below
// shows.
Server server(const QString& link, const StoredSubscription::Nodes& nodes = {}) {
    return *ServerMapper::fromConfigUrl(link, nodes);
}

class SelectionTest : public ::testing::Test {
protected:
    // Sends the event and waits until the holder has nothing left to do.
    void send(ServerSelectionEvent event) {
        bloc.add(std::move(event));
        settle();
    }
    // Returns after eleven polls in a row during which the change counter did not move; any new
    // stateChanged restarts the count.
    void settle() {
        // Handlers finish within a few event-loop turns; wait for the state to stop changing.
        int quiet = 0;
        int seen = changes;
        waitUntil([&] {
            // The store writes in the background; what a handler wrote counts only once written.
            preferencesStore()->flush();
            if (changes != seen) {
                seen = changes;
                quiet = 0;
            }
            return ++quiet > 10;
        });
    }
    // The default expiry lies far ahead, so a fetched catalog is not gated for being expired.
    void fetch(const QStringList& links, const QString& expires = "2099-01-01T00:00:00Z") {
        f.answer(200, subscriptionBody(links, expires));
        ASSERT_TRUE(runTask(f.repository->fetchFromUrl(f.address())).isSuccess());
        settle();
    }

    test::CatalogFixture f;
    // Members are built in declaration order, so f must come before bloc, which uses its data
    // sources. The counter must come after bloc, which it connects to.
    ServerSelectionBloc bloc{f.local, f.repository};
    int changes = 0;
    QMetaObject::Connection counter =
        QObject::connect(&bloc, &ServerSelectionBloc::stateChanged, [this] { ++changes; });
};

TEST_F(SelectionTest, StartsGatedAndLoadsTheCachedCatalog) {
    // Before any event the bloc is already gated and in its initial status.
    EXPECT_TRUE(bloc.state().isGated);
    EXPECT_EQ(bloc.state().status, ServerCatalogStatus::initial);
    send(ServerCatalogStarted{});
    EXPECT_EQ(bloc.state().status, ServerCatalogStatus::ready);
    EXPECT_TRUE(bloc.state().isGated);              // nothing stored
    EXPECT_EQ(f.logged("Gating start screen"), 0);  // already gated at start

    // The saved server reaches the bloc only through the repository's change stream, hence the
    // settle. With no pick stored, the single server leaves the choice on fastest.
    runTask(f.repository->saveManualServer(vless("a.example", "de:A")));
    settle();  // the change stream reloads
    EXPECT_FALSE(bloc.state().isGated);
    ASSERT_EQ(bloc.state().servers.size(), 1);
    EXPECT_TRUE(bloc.state().isFastest());
}

TEST_F(SelectionTest, ExpiredSubscriptionWithAddressIsGatedUntilARefreshUngatesIt) {
    // A catalog fetched from an address whose expiry has passed stays gated even though it holds a
    // server.
    fetch({vless("a.example")}, "2000-01-01T00:00:00Z");
    EXPECT_TRUE(bloc.state().isGated);
    EXPECT_EQ(bloc.state().servers.size(), 1);
    f.answer(200, subscriptionBody({vless("a.example")}, "2099-01-01T00:00:00Z"));
    send(ServerListRefreshRequested{});
    EXPECT_FALSE(bloc.state().isGated);
    EXPECT_EQ(bloc.state().status, ServerCatalogStatus::ready);
    // Gating again logs once, not on every load while it stays gated.
    f.answer(200, subscriptionBody({vless("a.example")}, "2000-01-01T00:00:00Z"));
    send(ServerListRefreshRequested{});
    send(ServerSelectionLoaded{});
    EXPECT_TRUE(bloc.state().isGated);
    EXPECT_EQ(f.logged("Gating start screen: servers=1, hasSubscription=true, hasSourceUrl=true, "
                       "expired=true"),
              1);
}

TEST_F(SelectionTest, ManualListIsNeverGatedWhateverItsExpiry) {
    // A manual source is stored with a past expiry, yet it is not gated.
    runTask(f.repository->save(StoredSubscription({vless("a.example")},
                                                  QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
                                                  SubscriptionSource::manual)));
    send(ServerCatalogStarted{});
    EXPECT_FALSE(bloc.state().isGated);
}

TEST_F(SelectionTest, FailedRefreshLeavesTheCatalogAndReturnsToReady) {
    fetch({vless("a.example")});
    // A 503 refresh keeps the one cached server, returns to ready and logs the message once.
    f.answer(503, "");
    send(ServerListRefreshRequested{});
    EXPECT_EQ(bloc.state().status, ServerCatalogStatus::ready);
    EXPECT_EQ(bloc.state().servers.size(), 1);
    EXPECT_EQ(f.logged("Server list refresh failed: The service is temporarily unavailable."), 1);
}

// Ids have the form scheme|host|port|node. A stored choice matches in order of strictness: the
// exact id, the id without its node, the same host and port with a stale node, or a bare host
// compared as written. Absent, empty or unmatched values resolve to nothing.
TEST(StoredChoice, ResolvesByIdNodePairingAndHost) {
    const QString a = vless("a.example");
    const QString b = vless("B.example", "b");
    const StoredSubscription::Nodes nodes{{ServerMapper::canonical(b), "node-b"}};
    // servers[2] has the lowercase host b.example on port 8443, so only a case-sensitive host
    // match picks it over b.
    const QList<Server> servers{server(a), server(b, nodes),
                                server(vless("b.example", "other", 8443))};
    const QString idB = QStringLiteral("vless|b.example|443|node-b");
    ASSERT_EQ(servers[1].id(), idB);
    EXPECT_EQ(resolveStoredChoice(std::nullopt, servers), std::nullopt);
    EXPECT_EQ(resolveStoredChoice(QString(), servers), std::nullopt);
    EXPECT_EQ(resolveStoredChoice(idB, servers), idB);
    EXPECT_EQ(resolveStoredChoice(QStringLiteral("vless|b.example|443"), servers),
              idB);  // without the node
    EXPECT_EQ(resolveStoredChoice(QStringLiteral("vless|a.example|443|old-node"), servers),
              servers[0].id());
    EXPECT_EQ(resolveStoredChoice(QStringLiteral("B.example"), servers),
              idB);  // a bare host, as written
    EXPECT_EQ(resolveStoredChoice(QStringLiteral("b.example"), servers),
              servers[2].id());  // case-sensitive
    EXPECT_EQ(resolveStoredChoice(QStringLiteral("vless|c.example|443"), servers), std::nullopt);
}

TEST_F(SelectionTest, PickingDeletingAndUndoing) {
    fetch({vless("a.example"), vless("b.example")});
    const Server b = bloc.state().servers[1];
    // The resolved fastest target is a.example.
    send(FastestTargetResolved{bloc.state().servers[0]});
    EXPECT_EQ(bloc.state().fastestTarget()->id(), bloc.state().servers[0].id());

    send(ServerPicked{b});
    EXPECT_EQ(bloc.state().selectedServer()->id(), b.id());
    EXPECT_EQ(bloc.state().fastestTargetId, std::nullopt);  // a pick clears the last target
    // The pick is persisted as the server's id.
    EXPECT_EQ(runTask(f.local->getSelectedServerHost()), b.id());

    // Removing the picked server falls back to fastest.
    send(ServerRemoved{b.id()});
    EXPECT_TRUE(bloc.state().isFastest());
    EXPECT_EQ(bloc.state().servers.size(), 1);
    // Restoring b at index 1 from its link brings the stored pick back with it.
    send(ServerRestored{1, b.configUrl()});
    EXPECT_EQ(bloc.state().selectedServer()->id(), b.id());  // the choice comes back without a pick

    send(FastestTargetResolved{bloc.state().servers[0]});
    // Choosing fastest clears the stored pick but keeps the resolved target.
    send(FastestSelected{});
    EXPECT_TRUE(bloc.state().isFastest());
    EXPECT_EQ(bloc.state().fastestTargetId, bloc.state().servers[0].id());  // kept
    EXPECT_EQ(runTask(f.local->getSelectedServerHost()), std::nullopt);
}

TEST_F(SelectionTest, EditingANameIsPublished) {
    fetch({vless("a.example", "Old")});
    const Server a = bloc.state().servers[0];
    send(ServerEdited{a.id(), vless("a.example", "New")});
    EXPECT_EQ(bloc.state().servers[0].name(), QStringLiteral("New"));
}

// For example, 3 gives s0.example, s1.example and s2.example, named de:S0 to de:S2.
QStringList numberedLinks(int count) {
    QStringList links;
    links.reserve(count);
    for (int i = 0; i < count; ++i)
        links.append(vless(QStringLiteral("s%1.example").arg(i), QStringLiteral("de:S%1").arg(i)));
    return links;
}

// An unreadable file gives empty bytes, so a comparison fails instead of the test stopping.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The holder's loads, the edits and getCurrent() share one reading of each stored document.
TEST_F(SelectionTest, EachStoredDocumentIsReadOnceByAllReaders) {
    // After the fetch the loads of 200 servers share one read.
    fetch(numberedLinks(200));
    // The catalog is mapped in slices, which may outlast the settling pause.
    ASSERT_TRUE(waitUntil([&] { return bloc.state().servers.size() == 200; }));
    EXPECT_EQ(f.repository->documentReads(), 1u);
    send(ServerPicked{bloc.state().servers[7]});
    send(ServerSelectionLoaded{});
    ASSERT_TRUE(runTask(f.repository->getCurrent()));
    EXPECT_EQ(f.repository->documentReads(), 1u);  // nothing changed: nothing read again

    const Server renamed = bloc.state().servers[3];
    send(ServerEdited{renamed.id(), *ServerMapper::withDisplayName(renamed.configUrl(),
                                                                   QStringLiteral("Renamed"))});
    EXPECT_TRUE(
        waitUntil([&] { return bloc.state().servers[3].name() == QStringLiteral("Renamed"); }));
    EXPECT_EQ(bloc.state().selectedId, bloc.state().servers[7].id());
    // The edit stores a new document, which all readers then share: one more read, 2 in all.
    EXPECT_EQ(f.repository->documentReads(), 2u);  // the edited document, once for every reader

    // A document another writer stored is read, not the one remembered.
    const StoredSubscription other({vless("other.example")},
                                   QDateTime::currentDateTimeUtc().addDays(1),
                                   SubscriptionSource::manual);
    // Writes the document through the local source, bypassing the repository, so the next load
    // must read it: 3 reads.
    runTask(f.local->setSubscriptionJson(QString::fromStdString(other.toJson().dump())));
    send(ServerSelectionLoaded{});
    ASSERT_TRUE(waitUntil([&] { return bloc.state().servers.size() == 1; }));
    EXPECT_EQ(bloc.state().servers[0].host(), QStringLiteral("other.example"));
    EXPECT_EQ(f.repository->documentReads(), 3u);
}

// A pick in a large catalog writes the choice; the file keeps every other value, the catalog's
// text byte for byte, and its layout.
TEST_F(SelectionTest, PickInALargeCatalogKeepsTheFile) {
    // 5000 servers, with 30 s allowed for their mapping to finish.
    fetch(numberedLinks(5000));
    // The catalog is mapped in slices, which may outlast the settling pause.
    ASSERT_TRUE(waitUntil([&] { return bloc.state().servers.size() == 5000; }, 30s));
    // Flushing first makes the snapshot hold the fetched catalog as written.
    preferencesStore()->flush();
    const QByteArray before = fileBytes(f.env.preferencesPath());
    // expected is the old file plus the pick. Comparing against its indented serialisation
    // requires every other key and the file's layout to stay unchanged.
    QJsonObject expected = QJsonDocument::fromJson(before).object();
    ASSERT_TRUE(expected.value(LocalDataSource::subscriptionJsonKey).isString());

    const Server picked = bloc.state().servers[4321];
    send(ServerPicked{picked});
    expected.insert(LocalDataSource::selectedServerHostKey, picked.id());
    const QByteArray after = fileBytes(f.env.preferencesPath());
    EXPECT_EQ(after, QJsonDocument(expected).toJson(QJsonDocument::Indented));
    const auto catalogText = [](const QByteArray& file) {
        return QJsonDocument::fromJson(file)
            .object()
            .value(LocalDataSource::subscriptionJsonKey)
            .toString()
            .toUtf8();
    };
    // The catalog string itself must stay byte for byte the same, not just parse the same.
    EXPECT_EQ(catalogText(after), catalogText(before));

    // A new process reads the same catalog and the choice.
    f.env.reopenStore();
    EXPECT_EQ(runTask(f.local->getSelectedServerHost()), picked.id());
    EXPECT_EQ(runTask(f.repository->getCurrent())->servers().size(), 5000);
}

TEST_F(SelectionTest, ExternalRefreshShowsLoadingAndClosedHolderPublishesNothing) {
    fetch({vless("a.example")});
    // An external refresh shows loading. After close, a sent event publishes nothing.
    send(ServerListExternalRefreshStarted{});
    EXPECT_EQ(bloc.state().status, ServerCatalogStatus::loading);
    bloc.close();
    const int before = changes;
    send(ServerSelectionLoaded{});
    EXPECT_EQ(changes, before);
}

// An empty argument keeps each field; an explicitly empty optional clears one; a plain value sets
// isGated.
TEST(SelectionState, CopyWithTellsNotGivenFromCleared) {
    ServerSelectionState state;
    state.selectedId = QStringLiteral("x");
    state.fastestTargetId = QStringLiteral("y");
    EXPECT_EQ(state.copyWith({}).selectedId, QStringLiteral("x"));
    EXPECT_EQ(state.copyWith({.selectedId = std::optional<QString>()}).selectedId, std::nullopt);
    EXPECT_EQ(state.copyWith({.fastestTargetId = std::optional<QString>()}).fastestTargetId,
              std::nullopt);
    EXPECT_EQ(state.copyWith({.isGated = false}).isGated, false);
}

// How a caller writes a field that may be absent, and what it does to the current value.
enum class Given { leftOut, value, emptyText, nullopt, emptyOptional, filledOptional };
// The names must stay in the enumerators' order, since the enum value indexes the array.
void PrintTo(Given given, std::ostream* os) {
    static const char* const names[] = {"left out",     "value",          "empty text",
                                        "std::nullopt", "empty optional", "filled optional"};
    *os << names[static_cast<int>(given)];
}

// Built by copy-initialisation, as a designated initialiser in a copyWith call builds it.
Clearable<QString> written(Given given) {
    // Each case builds the field the way a caller would write it, so the test covers each
    // conversion into Clearable.
    switch (given) {
        case Given::leftOut:
            return {};
        case Given::value:
            return QStringLiteral("y");
        case Given::emptyText:
            return QString();
        case Given::nullopt:
            return std::nullopt;
        case Given::emptyOptional:
            return std::optional<QString>();
        case Given::filledOptional:
            return std::optional<QString>(QStringLiteral("z"));
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

// The field's value before copyWith, how the new one is written, and the value expected after.
struct KeepClearCase {
    std::optional<QString> current;
    Given given;
    std::optional<QString> expected;
};
void PrintTo(const KeepClearCase& c, std::ostream* os) {
    *os << (c.current ? c.current->toStdString() : "<absent>") << ", ";
    PrintTo(c.given, os);
}

class KeepClear : public ::testing::TestWithParam<KeepClearCase> {};

// The same case is applied to selectedId, fastestTargetId and the ping state's checkingCategory.
// In each step the untouched field must keep "other".
TEST_P(KeepClear, EveryFieldThatMayBeAbsent) {
    const auto& c = GetParam();
    const QString other = QStringLiteral("other");

    ServerSelectionState selection;
    selection.selectedId = c.current;
    selection.fastestTargetId = other;
    ServerSelectionState next = selection.copyWith({.selectedId = written(c.given)});
    EXPECT_EQ(next.selectedId, c.expected);
    EXPECT_EQ(next.fastestTargetId, other);

    selection.selectedId = other;
    selection.fastestTargetId = c.current;
    next = selection.copyWith({.fastestTargetId = written(c.given)});
    EXPECT_EQ(next.fastestTargetId, c.expected);
    EXPECT_EQ(next.selectedId, other);

    ServerPingState ping;
    ping.byId.insert(other, PingStatus::ok);
    ping.checkingCategory = c.current;
    const ServerPingState nextPing = ping.copyWith({.checkingCategory = written(c.given)});
    EXPECT_EQ(nextPing.checkingCategory, c.expected);
    EXPECT_EQ(nextPing.statusFor(other), PingStatus::ok);
}

// Leaving a field out keeps it, absent or not. A value or filled optional replaces it. Empty text
// stays an empty but present string. std::nullopt or an empty optional clears it.
INSTANTIATE_TEST_SUITE_P(
    CopyWith, KeepClear,
    ::testing::Values(KeepClearCase{QStringLiteral("x"), Given::leftOut, QStringLiteral("x")},
                      KeepClearCase{std::nullopt, Given::leftOut, std::nullopt},
                      KeepClearCase{QStringLiteral("x"), Given::value, QStringLiteral("y")},
                      KeepClearCase{std::nullopt, Given::value, QStringLiteral("y")},
                      KeepClearCase{QStringLiteral("x"), Given::emptyText, QString()},
                      KeepClearCase{QStringLiteral("x"), Given::nullopt, std::nullopt},
                      KeepClearCase{QStringLiteral("x"), Given::emptyOptional, std::nullopt},
                      KeepClearCase{std::nullopt, Given::nullopt, std::nullopt},
                      KeepClearCase{QStringLiteral("x"), Given::filledOptional,
                                    QStringLiteral("z")}));

}  // namespace
}  // namespace kestova
