/*
 * Tests the server chooser at three levels: how servers are grouped by category, the flat row list
 * built from a catalog state, and the ChooseServerPage QML page running in a real QQuickView. The
 * first two tests call ServerGroup::of and chooserRows directly and compare a compact code string
 * built by shape. The fixture registers a ServerPingCubit with a scripted probe, loads a catalog
 * through SelectionWorld, pushes the page onto a StackView and clicks items found by objectName.
 * Results are read back from the selection bloc, the navigation snack and the page's
 * ChooseServerModel, with waitUntil because the blocs answer asynchronously.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <memory>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/navigation/root_navigation.h"
#include "data/mappers/server_mapper.h"
#include "presentation/pages/choose_server_model.h"
#include "support/catalog_fixture.h"
#include "support/local_http_server.h"
#include "support/module_view.h"
#include "support/quick_find.h"
#include "support/selection_world.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::subscriptionBody;
using test::vless;
using test::waitUntil;

// Builds a parsed Server from a vless link with the given host and remark. The mapper's result is
// dereferenced, so every remark used here must produce a link that parses.
Server server(const QString& host, const QString& remark) {
    return *ServerMapper::fromConfigUrl(vless(host, remark));
}

// ---- Grouping and lines --------------------------------------------------------------------

TEST(ServerGroupTest, GroupsInOrderOfFirstAppearanceWithTheRegularGroupAlwaysThere) {
    // categories and sizes run in parallel: sizes[i] is the server count of categories[i]. In
    // "only other categories", a and c share Stream, so it comes first with 2 servers, then Games
    // with 1. The regular group is appended with 0 servers. In the last case the regular group
    // keeps first place with A and C, rather than moving to the end.
    struct Case {
        const char* name;
        QList<Server> servers;
        QStringList categories;
        QList<int> sizes;
    } cases[] = {
        {"empty catalog", {}, {Server::regularCategory}, {0}},
        {"only other categories",
         {server("a", "de:A&Stream"), server("b", "nl:B&Games"), server("c", "fr:C&Stream")},
         {"Stream", "Games", Server::regularCategory},
         {2, 1, 0}},
        {"regular first stays first",
         {server("a", "A"), server("b", "B&Stream"), server("c", "C")},
         {Server::regularCategory, "Stream"},
         {2, 1}},
    };
    // SCOPED_TRACE tags any failure with the case name, so a mismatch shows which row of the table
    // broke.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<ServerGroup> groups = ServerGroup::of(c.servers);
        QStringList categories;
        QList<int> sizes;
        for (const ServerGroup& g : groups) {
            categories.append(g.category);
            sizes.append(int(g.servers.size()));
        }
        EXPECT_EQ(categories, c.categories);
        EXPECT_EQ(sizes, c.sizes);
    }
}

// Renders rows as one space-separated string, so a whole layout is checked in a single assertion.
// F is the fastest row and H a header. S is a server row, with < when it opens its block and >
// when it closes it. A is the add-key row, with > when it ends the block. P is a placeholder
// followed by its row count. A lone server that both opens and closes its block reads S<>.
QString shape(const std::vector<ChooserRow>& rows) {
    QStringList kinds;
    for (const ChooserRow& row : rows) {
        switch (row.kind) {
            case ChooserRow::Kind::fastest:
                kinds.append("F");
                break;
            case ChooserRow::Kind::header:
                kinds.append("H");
                break;
            case ChooserRow::Kind::server:
                kinds.append(QStringLiteral("S%1%2")
                                 .arg(row.firstInBlock ? "<" : "")
                                 .arg(row.lastInBlock ? ">" : ""));
                break;
            case ChooserRow::Kind::addKey:
                kinds.append(row.lastInBlock ? "A>" : "A");
                break;
            case ChooserRow::Kind::placeholder:
                kinds.append(QStringLiteral("P%1").arg(row.placeholderRows));
                break;
        }
    }
    return kinds.join(' ');
}

TEST(ChooserRowsTest, ReadyListsRowsAndLoadingListsPlaceholders) {
    ServerSelectionState state;
    state.servers = {server("a", "A&Stream"), server("b", "B&Stream"), server("c", "C")};
    state.status = ServerCatalogStatus::ready;
    const auto groups = ServerGroup::of(state.servers);
    // The ready list starts with the fastest row. In the regular group the add-key row closes the
    // block, so c is marked only as first.
    EXPECT_EQ(shape(chooserRows(state, groups)), "F H S< S> H S< A>");

    state.status = ServerCatalogStatus::loading;
    // While loading, each group collapses to its header and one placeholder sized to the group
    // (Stream 2, regular 1), with no fastest or add-key row.
    EXPECT_EQ(shape(chooserRows(state, groups)), "H P2 H P1");
    state.servers = {};
    EXPECT_EQ(shape(chooserRows(state, ServerGroup::of(state.servers))), "H P3")
        << "an empty group stands for three rows";
}

// ---- The page ------------------------------------------------------------------------------

class ChooserTest : public ::testing::Test, protected test::SelectionWorld {
protected:
    // Replaces the ping service with a cubit whose probe records each link and waits probeDelay.
    // It then reports -1 for links containing "down" and 42 for the rest. Registering it as the
    // singleton makes the page reach this probe.
    ChooserTest() {
        ping = std::make_shared<ServerPingCubit>([this](QString link) -> QCoro::Task<int> {
            probed.append(link);
            co_await async::sleep(probeDelay);
            co_return link.contains("down") ? -1 : 42;
        });
        ServiceRegistry::instance().registerSingleton<ServerPingCubit>(ping);
    }
    // The view goes first, then the fixture waits for any running category check to end. A check
    // started by a test may still run after the page closes, and its probe uses probed and
    // probeDelay through this.
    void TearDown() override {
        view.reset();
        EXPECT_TRUE(waitUntil([this] { return !ping->state().checkingCategory; }));
    }
    // ASSERT inside a void helper only leaves the helper; the calling test goes on after a failed
    // load.
    void load(const QStringList& links) { ASSERT_TRUE(setCatalog(links)); }
    // The page is pushed immediately over an empty initial item, so an open page means depth 2 and
    // a closed one depth 1. The base URL puts the inline component beside ChooseServerPage.qml so
    // that Qt.resolvedUrl finds the page. Returns nullptr when the component fails to build.
    QQuickItem* openPage() {
        view = test::moduleView(QSize(480, 820));
        QQmlComponent host(view->engine());
        host.setData(
            "import QtQuick\nimport QtQuick.Controls\n"
            "StackView { objectName: 'stack'; width: 480; height: 820;"
            " initialItem: Item {}"
            " Component.onCompleted: push(Qt.resolvedUrl('ChooseServerPage.qml'),"
            " {}, StackView.Immediate) }",
            QUrl(QStringLiteral("qrc:/Kestova/presentation/pages/host.qml")));
        auto* stack = qobject_cast<QQuickItem*>(host.create());
        EXPECT_NE(stack, nullptr) << host.errorString().toStdString();
        if (!stack) return nullptr;
        // setParent ties the stack's lifetime to the content item; setParentItem makes it drawn
        // and hit-tested inside the view.
        stack->setParent(view->contentItem());
        stack->setParentItem(view->contentItem());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return stack;
    }
    QQuickItem* find(const QString& name) const {
        return test::findItem(view->contentItem(), name, true);
    }
    // Waits for the item first, since rows and sheets may only exist some time after the action
    // that opens them. It then clicks the item's center mapped to scene coordinates.
    void click(const QString& name) {
        QQuickItem* item = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (item = find(name)) != nullptr; }))
            << name.toStdString();
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, center.toPoint());
    }
    // Reads the model through the page's "model" property; yields nullptr when the page item is
    // not found.
    ChooseServerModel* model() const {
        QQuickItem* page = test::findItem(view->contentItem(), "chooseServerPage");
        return page ? qvariant_cast<ChooseServerModel*>(page->property("model")) : nullptr;
    }
    int depth(QQuickItem* stack) const { return stack->property("depth").toInt(); }

    std::shared_ptr<ServerPingCubit> ping;
    std::unique_ptr<QQuickView> view;
    QStringList probed;
    // The short default keeps probes quick; a test raises it to keep a check running while it
    // inspects the page.
    std::chrono::milliseconds probeDelay{1};
};

TEST_F(ChooserTest, OnlyOtherCategoriesStillEndWithTheRegularGroupAndItsAddKeyRow) {
    load({vless("a.example", "de:A&Stream"), vless("b.example", "nl:B&Stream")});
    ASSERT_NE(openPage(), nullptr);
    ChooseServerModel* servers = model();
    ASSERT_NE(servers, nullptr);
    EXPECT_EQ(shape(servers->rows()), "F H S< S> H A>");
    // Rows here are F(0) H(1) S(2) S(3) H(4) A(5), so index 4 is the empty regular group's header.
    EXPECT_EQ(servers->data(servers->index(4), ChooseServerModel::TitleRole).toString(),
              S::regularServers());
    EXPECT_EQ(servers->data(servers->index(4), ChooseServerModel::PingTappableRole).toBool(), false)
        << "an empty group has nothing to check";
    // The regular group's title follows the language while the page is open.
    for (AppLanguage language : {AppLanguage::russian, AppLanguage::english}) {
        AppLanguageScope::setCurrent(language);
        EXPECT_EQ(servers->data(servers->index(4), ChooseServerModel::TitleRole).toString(),
                  S::regularServers());
    }
    // Restores the system language so later tests do not inherit the last one set in the loop.
    AppLanguageScope::setCurrent(AppLanguage::system);
    EXPECT_NE(find("addKeyRow"), nullptr);
    EXPECT_NE(find("fastestRow"), nullptr);
}

TEST_F(ChooserTest, ChoosingClosesThePageAndSaysWhetherARestartIsNeeded) {
    load({vless("a.example", "A"), vless("b.example", "B")});
    const Server b = selection->state().servers[1];
    // Both cases share one fixture. The connected pass raises the tunnel first, and openPage
    // replaces the view, so each pass starts with a fresh page.
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "connected" : "disconnected");
        if (connected) {
            vpn->add(TunnelStatusReceived{{TunnelStatus::connected}});
            ASSERT_TRUE(
                waitUntil([&] { return vpn->state().linkState == VpnLinkState::connected; }));
        }
        QQuickItem* stack = openPage();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(depth(stack), 2);
        // Connected, the fastest row is chosen and a restart is asked for. Disconnected, server b
        // is chosen and the config is applied directly.
        click(connected ? QStringLiteral("fastestRow") : "serverRow_" + b.id());
        ASSERT_TRUE(waitUntil([&] { return depth(stack) == 1; })) << "closes";
        EXPECT_EQ(lastSnack(), connected ? S::restartVpnToApply() : S::configApplied());
        ASSERT_TRUE(waitUntil([&] { return selection->state().isFastest() == connected; }));
        if (!connected) {
            EXPECT_EQ(selection->state().selectedId, b.id());
        }
    }
}

TEST_F(ChooserTest, PingChecksOneGroupAtATimeAndReportsTheCountEvenAfterClosing) {
    load({vless("a.example", "A&Fast"), vless("down.example", "B&Fast"), vless("c.example", "C")});
    QQuickItem* stack = openPage();
    ASSERT_NE(stack, nullptr);
    ChooseServerModel* servers = model();
    // 700 ms per probe keeps the Fast check running long enough to inspect the busy state and to
    // close the page mid-check.
    probeDelay = 700ms;
    click("groupHeader_0_ping");
    ASSERT_TRUE(waitUntil([&] { return ping->state().checkingCategory == QString("Fast"); }));
    {
        // The busy button draws its spinner (once faded in) over the plain round background.
        QTest::qWait(350);
        QQuickItem* button = find("groupHeader_0_ping");
        ASSERT_NE(button, nullptr);
        const QImage shot = view->grabWindow();
        const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))
                               .toAlignedRect()
                               .intersected(shot.rect());
        int bright = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                bright += qGray(shot.pixel(x, y)) > 128;
        EXPECT_GT(bright, 10) << "the spinner's dots";
    }
    const auto role = [&](int row, int which) { return servers->data(servers->index(row), which); };
    // Row 1 is the "Fast" header, row 4 the regular one.
    EXPECT_TRUE(role(1, ChooseServerModel::PingBusyRole).toBool());
    EXPECT_TRUE(role(1, ChooseServerModel::PingHighlightedRole).toBool());
    EXPECT_FALSE(role(4, ChooseServerModel::PingTappableRole).toBool());
    EXPECT_FALSE(role(4, ChooseServerModel::PingHighlightedRole).toBool());
    // Row 1 is passed as a tap would pass it; the running category must stay "Fast".
    servers->checkGroup(1);  // what a tap would do: ignored while another group runs
    EXPECT_EQ(ping->state().checkingCategory, QString("Fast"));

    // The page closes; the check goes on and its message still comes.
    click("topBarBack");
    ASSERT_TRUE(waitUntil([&] { return depth(stack) == 1; }));
    // Only the two Fast servers are probed and down.example reports -1, so the message carries 1
    // and 2. The 5 s limit covers the 700 ms probes.
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == S::pingResult(1, 2); }, 5s));
    // The regular group's c.example is never probed, because only the Fast group was checked.
    EXPECT_EQ(probed.size(), 2);
    EXPECT_EQ(ping->state().statusFor(selection->state().servers[1].id()), PingStatus::fail);
}

TEST_F(ChooserTest, PingWhileConnectedProbesNothing) {
    load({vless("a.example", "A")});
    vpn->add(TunnelStatusReceived{{TunnelStatus::connected}});
    ASSERT_TRUE(waitUntil([&] { return vpn->state().linkState == VpnLinkState::connected; }));
    ASSERT_NE(openPage(), nullptr);
    ChooseServerModel* servers = model();
    // While connected the ping button is not highlighted, and a tap only shows the message asking
    // to turn the VPN off.
    EXPECT_FALSE(servers->data(servers->index(1), ChooseServerModel::PingHighlightedRole).toBool());
    click("groupHeader_0_ping");
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == S::pingNeedsVpnOff(); }));
    // The short wait gives a wrongly started probe time to record its link before probed is
    // checked.
    QTest::qWait(20);
    EXPECT_TRUE(probed.isEmpty());
}

TEST_F(ChooserTest, EditKeepsFlagAndCategoryAndRejectsAKeyThatDoesNotParse) {
    load({vless("a.example", "de:Old&Stream")});
    ASSERT_NE(openPage(), nullptr);
    ChooseServerModel* servers = model();
    const Server a = selection->state().servers[0];
    const QString key = servers->readableLink(a.id());
    EXPECT_FALSE(key.isEmpty());

    // The name is passed with surrounding spaces and is stored trimmed as "New name". The country
    // "de" and category "Stream" come from the old remark and survive the edit.
    servers->editServer(a.id(), "  New name ", key);
    ASSERT_TRUE(waitUntil([&] {
        return !selection->state().servers.isEmpty() &&
               selection->state().servers[0].name() == "New name";
    }));
    EXPECT_EQ(lastSnack(), S::configurationSaved());
    EXPECT_EQ(selection->state().servers[0].countryCode(), "de");
    EXPECT_EQ(selection->state().servers[0].category(), "Stream");

    const QList<Server> before = selection->state().servers;
    servers->editServer(before[0].id(), "Name", "not a key at all");
    EXPECT_EQ(lastSnack(), S::serverNotAddedInvalid());
    // Gives any asynchronous update time to land before the list is compared with the one taken
    // before.
    QTest::qWait(20);
    EXPECT_EQ(selection->state().servers, before);

    // A 100 kB key that does not parse is refused the same way.
    servers->editServer(before[0].id(), "Name", QString(100000, u'x'));
    EXPECT_EQ(lastSnack(), S::serverNotAddedInvalid());
}

TEST_F(ChooserTest, ActionsAndEditSheetsRunThroughThePage) {
    load({vless("a.example", "de:Old")});
    ASSERT_NE(openPage(), nullptr);
    const Server a = selection->state().servers[0];
    // Goes through the row's menu and the edit sheet, so the UI path is checked rather than the
    // model call. The name field starts with the stored name "Old".
    click("serverRow_" + a.id() + "_menu");
    click("serverActionEdit");
    QQuickItem* name = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (name = find("serverEditName")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return name->property("text").toString() == "Old"; }));
    name->setProperty("text", "Renamed");
    click("serverEditSave");
    ASSERT_TRUE(waitUntil([&] {
        return !selection->state().servers.isEmpty() &&
               selection->state().servers[0].name() == "Renamed";
    }));
    EXPECT_EQ(selection->state().servers[0].countryCode(), "de");
}

TEST_F(ChooserTest, DeleteFromTheActionsSheetRemovesTheServerAndItsStatus) {
    load({vless("a.example", "A"), vless("b.example", "B")});
    ASSERT_NE(openPage(), nullptr);
    const Server a = selection->state().servers[0];
    click("serverRow_" + a.id() + "_menu");
    QQuickItem* link = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (link = find("serverActionsLink")) != nullptr; }));
    // The actions sheet shows the same readable link the model returns for that server.
    EXPECT_EQ(link->property("text").toString(), model()->readableLink(a.id()));
    click("serverActionDelete");
    ASSERT_TRUE(waitUntil([&] { return selection->state().servers.size() == 1; }));
    EXPECT_NE(selection->state().servers[0].id(), a.id());
    EXPECT_EQ(lastSnack(), S::serverDeleted());
}

TEST_F(ChooserTest, UndoPutsTheDeletedServerBackInPlaceAndChosen) {
    load({vless("a.example", "A"), vless("b.example", "B"), vless("c.example", "C")});
    const Server b = selection->state().servers[1];
    // b, the middle server, is made the chosen one first, so the undo can be checked for both its
    // position and its selection.
    selection->add(ServerPicked{b});
    ASSERT_TRUE(waitUntil([&] { return selection->state().selectedId == b.id(); }));
    ASSERT_NE(openPage(), nullptr);
    click("serverRow_" + b.id() + "_menu");
    click("serverActionDelete");
    ASSERT_TRUE(waitUntil([&] { return selection->state().servers.size() == 2; }));
    EXPECT_EQ(navigation->snackActionLabel(), S::undo());
    // The snack offers the undo action for 5000 ms; pressing it with the current snack id puts b
    // back at index 1 and chosen again.
    EXPECT_EQ(navigation->snackDurationMs(), 5000);
    navigation->pressSnackAction(navigation->snackId());
    ASSERT_TRUE(waitUntil([&] { return selection->state().servers.size() == 3; }));
    EXPECT_EQ(selection->state().servers[1].id(), b.id());
    ASSERT_TRUE(waitUntil([&] { return selection->state().selectedId == b.id(); }));
}

// ---- Awkward input ---------------------------------------------------------------------------

TEST_F(ChooserTest, AFlagServiceThatNeverAnswersLeavesTheCodeBadgesAndThePageUsable) {
    // Accepts every request and answers none while the test runs.
    test::LocalHttpServer flags([](const test::LocalHttpServer::Request&) {
        // The fourth field delays each answer by 600000 ms, far beyond every wait in the test.
        return test::LocalHttpServer::Response{200, "<svg/>", "image/svg+xml", 600000};
    });
    ASSERT_TRUE(flags.start());
    // The environment variable points flag loading at the local server. Unset clears it on every
    // exit from the test, including a failed ASSERT.
    qputenv("KESTOVA_FLAGS_URL", flags.url("/flags/").toString().toUtf8());
    struct Unset {
        ~Unset() { qunsetenv("KESTOVA_FLAGS_URL"); }
    } unset;
    load({vless("a.example", "de:A"), vless("b.example", "nl:B")});
    const Server b = selection->state().servers[1];
    QQuickItem* stack = openPage();
    ASSERT_NE(stack, nullptr);
    // At least two requests means both the "de" and the "nl" flags were asked for.
    ASSERT_TRUE(waitUntil([&] { return flags.requestCount() >= 2; })) << "the flags were asked for";

    // Each row's badge shows its country code in upper case, and no flag image exists while the
    // request hangs.
    for (const auto& [id, code] :
         {std::pair{selection->state().servers[0].id(), "DE"}, std::pair{b.id(), "NL"}}) {
        SCOPED_TRACE(code);
        QQuickItem* row = find("serverRow_" + id);
        ASSERT_NE(row, nullptr);
        QQuickItem* badge = test::findItem(row, "flagBadge", true);
        ASSERT_NE(badge, nullptr) << "the badge stands in while the image hangs";
        ASSERT_FALSE(badge->childItems().isEmpty());
        EXPECT_EQ(badge->childItems()[0]->property("text").toString(), code);
        EXPECT_EQ(test::findItem(row, "flagImage", true), nullptr);
    }
    // The page answers taps meanwhile: choosing closes it.
    click("serverRow_" + b.id());
    ASSERT_TRUE(waitUntil([&] { return depth(stack) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return selection->state().selectedId == b.id(); }));
}

TEST_F(ChooserTest, TheEditSheetTakesA100kBKeyAndAnswersIt) {
    load({vless("a.example", "de:Old")});
    ASSERT_NE(openPage(), nullptr);
    const QList<Server> before = selection->state().servers;
    click("serverRow_" + before[0].id() + "_menu");
    click("serverActionEdit");
    QQuickItem* key = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (key = find("serverEditKey")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return !key->property("text").toString().isEmpty(); }));
    // Pasted over the whole field, as a user replaces a key.
    const QString pasted(100000, u'x');
    key->forceActiveFocus();
    QMetaObject::invokeMethod(key, "selectAll");
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keySequence(view.get(), QKeySequence::Paste);
    ASSERT_EQ(key->property("text").toString(), pasted);
    click("serverEditSave");
    ASSERT_TRUE(waitUntil([&] { return lastSnack() == S::serverNotAddedInvalid(); }));
    // The sheet closes, and after a short wait the catalog is unchanged.
    ASSERT_TRUE(waitUntil([&] { return find("serverEditSave") == nullptr; })) << "the sheet closes";
    QTest::qWait(20);
    EXPECT_EQ(selection->state().servers, before);
}

TEST_F(ChooserTest, ALongKeyLeavesTheActionsInReachAndOpensWhole) {
    // Just under the longest link the catalog keeps.
    const QString link = "vless://id@a.example:443?type=ws&path=%2F" + QString(60000, u'p') +
                         "&security=tls#de:Long";
    load({link});
    ASSERT_NE(openPage(), nullptr);
    const Server server = selection->state().servers[0];
    click("serverRow_" + server.id() + "_menu");
    QQuickItem* edit = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (edit = find("serverActionEdit")) != nullptr; }));
    QQuickItem* linkText = find("serverActionsLink");
    ASSERT_NE(linkText, nullptr);
    // The sheet shows the start of the key for recognition, not all 60,000 characters.
    EXPECT_LT(linkText->property("text").toString().size(), 3000);
    // The opened sheet comes to rest with its buttons inside the window.
    double lastBottom = -1;
    // The sheet is at rest when two samples in a row give the same bottom for the edit button.
    // Only then must that bottom lie within the window's height.
    ASSERT_TRUE(waitUntil([&] {
        const double bottom = edit->mapToScene(QPointF(0, edit->height())).y();
        const bool resting = bottom == lastBottom;
        lastBottom = bottom;
        return resting && bottom <= view->height();
    })) << "the edit button's bottom: "
        << lastBottom;
    click("serverActionEdit");
    QQuickItem* key = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (key = find("serverEditKey")) != nullptr; }));
    // The edit sheet gets the full configUrl, even though the actions sheet shows only a prefix.
    ASSERT_TRUE(waitUntil([&] { return key->property("text").toString() == server.configUrl(); }))
        << "the edit sheet holds the whole key";
}

TEST_F(ChooserTest, LongRightToLeftAndEmojiNamesStayInsideTheirRows) {
    // A 500-character name, two right-to-left names and one with emoji and CJK text cover the hard
    // cases of text layout.
    QString longName(500, u'W');
    load({vless("long.example", "de:" + longName),
          vless("rtl.example", QStringLiteral("ae:دبي — خادم سريع")),
          vless("he.example", QStringLiteral("il:תל אביב")),
          vless("emoji.example", QStringLiteral("jp:Tokyo 🚀🔥 東京"))});
    ASSERT_NE(openPage(), nullptr);
    // Gives the rows time to lay out their text before positions are measured.
    QTest::qWait(50);
    for (const Server& s : selection->state().servers) {
        SCOPED_TRACE(s.name().left(20).toStdString());
        QQuickItem* row = find("serverRow_" + s.id());
        ASSERT_NE(row, nullptr);
        QQuickItem* name = test::findItem(row, "serverRowName", true);
        QQuickItem* flag = test::findItem(row, "flagBadge");
        QQuickItem* menu = find("serverRow_" + s.id() + "_menu");
        ASSERT_TRUE(name && flag && menu);
        EXPECT_EQ(name->property("text").toString(), s.name());
        // What the text paints, in the row's coordinates, lies between the flag and the menu.
        const double painted = name->property("contentWidth").toDouble();
        const double left = name->mapToItem(row, QPointF(0, 0)).x();
        // For text aligned right, the painted span starts contentWidth before the label's right
        // edge; otherwise it starts at the left edge. That span must lie between the flag's right
        // edge and the menu's left edge, on at most one line.
        const double start =
            name->property("effectiveHorizontalAlignment").toInt() == Qt::AlignRight
                ? left + name->width() - painted
                : left;
        EXPECT_GE(start, flag->mapToItem(row, QPointF(flag->width(), 0)).x());
        EXPECT_LE(start + painted, menu->mapToItem(row, QPointF(0, 0)).x());
        EXPECT_LE(name->property("lineCount").toInt(), 1);
    }
}

}  // namespace
}  // namespace kestova
