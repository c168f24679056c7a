#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/screen_fixture.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "core/l10n/texts.h"
#include "data/repositories/subscription_repository.h"
#include "presentation/key_applier.h"
#include "services/subscription_import_service.h"
#include "support/local_http_server.h"

namespace kestova::test {
namespace {

QString vlessLink(const QString& host) {
    return QStringLiteral(
               "vless://0b7a1c2e-1111-4222-8333-944455556666@%1:443"
               "?security=tls&type=tcp#%1")
        .arg(host);
}

QByteArray subscription(const QStringList& links) {
    QJsonObject body;
    body.insert("expires_at", "2099-01-01T00:00:00Z");
    body.insert("servers", QJsonArray::fromStringList(links));
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

class KeyEntryTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        server.setHandler([this](const LocalHttpServer::Request&) { return answer; });
        ASSERT_TRUE(server.start());
        startApp();
        ASSERT_TRUE(waitUntil(
            [this] { return selection()->state().status == ServerCatalogStatus::ready; }));
    }

    std::shared_ptr<ServerSelectionBloc> selection() const {
        return ServiceRegistry::instance().get<ServerSelectionBloc>();
    }
    QList<Server> servers() const { return selection()->state().servers; }
    std::optional<StoredSubscription> stored() const {
        return runTask(ServiceRegistry::instance().get<SubscriptionRepository>()->getCurrent());
    }
    QString address() const { return server.url(QStringLiteral("/sub/key")).toString(); }

    // The home page shows the first-run screen, inside its import overlay, while no key
    // gives servers; it replaces it by the connected home screen once one does.
    QQuickItem* showFirstRunScreen() {
        EXPECT_TRUE(waitUntil([this] { return find("plainKeyEntryScreen") != nullptr; }));
        return find("subscriptionImportOverlay");
    }
    bool homeReplacedFirstRun() const {
        return find("connectedScreen") != nullptr && find("plainKeyEntryScreen") == nullptr;
    }

    LocalHttpServer server;
    LocalHttpServer::Response answer{404, "", "text/plain"};
};

TEST_F(KeyEntryTest, EmptyFieldDisablesTheButtonButEnterStillApplies) {
    showFirstRunScreen();
    QQuickItem* button = find("applyButton");
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
    typeInto(find("keyInput"), "   ");
    EXPECT_FALSE(button->isEnabled());
    pressEnter();
    EXPECT_TRUE(waitUntil([this] { return snack() == S::serverNotAddedInvalid(); }));
    EXPECT_TRUE(servers().isEmpty());
    // The field keeps what was typed.
    EXPECT_EQ(find("keyInput")->property("text").toString(), "   ");
}

TEST_F(KeyEntryTest, ShareLinkWithLineBreaksIsAddedAndHomeReplacesTheScreen) {
    showFirstRunScreen();
    pasteInto(find("keyInput"), "  \n" + vlessLink("a.example") + "\n ");
    QQuickItem* button = find("applyButton");
    ASSERT_TRUE(button->isEnabled());
    click(button);
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serverAdded(); }));
    // The list reloads on its own after the message (the catalog is read off the UI thread).
    ASSERT_TRUE(waitUntil([this] { return servers().size() == 1; })) << servers().size();
    EXPECT_EQ(servers().first().host(), "a.example");
    EXPECT_FALSE(selection()->state().isGated);
    ASSERT_TRUE(stored().has_value());
    EXPECT_EQ(stored()->servers().size(), 1);
    EXPECT_TRUE(waitUntil([this] { return homeReplacedFirstRun(); }));
    // Nothing was pushed: the home page changed its own content.
    EXPECT_EQ(find("rootNavigator")->property("depth").toInt(), 1);
}

TEST_F(KeyEntryTest, BadPastesEndInTheirMessageWithoutFreezing) {
    showFirstRunScreen();
    const QString megabyte(1024 * 1024, QLatin1Char('a'));
    const struct {
        QString key;
        QString message;
    } cases[] = {
        {megabyte, S::serverNotAddedInvalid()},
        {QStringLiteral("vless://") + megabyte, S::serverNotAddedInvalid()},
        {QString::fromUtf8("\xff\xfe\xc3(\xed\xa0\x80"), S::serverNotAddedInvalid()},
        {QStringLiteral("socks://user:pass@host:1080"), S::serverNotAddedInvalid()},
        // The single-line field joins a link that was broken across lines (last: the screen
        // goes once a key applies).
        {vlessLink("b.example").insert(20, QLatin1Char('\n')), S::serverAdded()},
    };
    QQuickItem* input = find("keyInput");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.left(40).toStdString());
        navigation->hideSnack();
        input->setProperty("text", QString());
        pasteInto(input, c.key);
        pressEnter();
        EXPECT_TRUE(waitUntil([&] { return snack() == c.message; })) << snack().toStdString();
    }
    // The list reloads on its own after the message (the catalog is read off the UI thread).
    ASSERT_TRUE(waitUntil([this] { return servers().size() == 1; })) << servers().size();
    EXPECT_EQ(servers().first().host(), "b.example");
}

TEST_F(KeyEntryTest, SubscriptionImportShowsTheScrimThatTakesAllInput) {
    QQuickItem* overlay = showFirstRunScreen();
    answer = {200, subscription({vlessLink("a.example"), vlessLink("b.example")}),
              "application/json", 400};
    QQuickItem* input = find("keyInput");
    typeInto(input, address());
    click(find("applyButton"));
    QQuickItem* scrim = findIn(overlay, "importScrim");
    ASSERT_TRUE(waitUntil([&] { return shown(scrim); }));
    EXPECT_EQ(findIn(overlay, "importText")->property("text").toString(),
              S::importingSubscription());
    // Neither a click on the field nor Enter reaches the screen below.
    click(input);
    EXPECT_FALSE(input->hasActiveFocus());
    pressEnter();
    EXPECT_TRUE(find<KeyApplier>("keyEntryApplier")->busy());

    QPointer<QQuickItem> scrimGuard(scrim);
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serversAdded(); }));
    EXPECT_TRUE(scrimGuard.isNull() || !scrimGuard->isVisible());
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 2; })) << servers().size();
    EXPECT_FALSE(selection()->state().isGated);
    EXPECT_TRUE(waitUntil([this] { return homeReplacedFirstRun(); }));
}

struct FailedImport {
    const char* name;
    LocalHttpServer::Response response;
    QString message;
};

TEST_F(KeyEntryTest, FailedImportsShowTheirMessageAndDropTheScrim) {
    QQuickItem* overlay = showFirstRunScreen();
    const FailedImport cases[] = {
        {"not found", {404, "", "text/plain"}, S::keyNotFound()},
        {"garbage", {200, "\x01\x02not json{{", "application/json", 50}, S::invalidServerData()},
        {"html", {200, "<html>hi</html>", "text/html"}, S::invalidServerData()},
    };
    QQuickItem* input = find("keyInput");
    typeInto(input, address());
    for (const FailedImport& c : cases) {
        SCOPED_TRACE(c.name);
        navigation->hideSnack();
        answer = c.response;
        click(find("applyButton"));
        EXPECT_TRUE(waitUntil([&] { return snack() == c.message; })) << snack().toStdString();
        EXPECT_FALSE(shown(findIn(overlay, "importScrim")));
        EXPECT_TRUE(selection()->state().isGated);
    }
}

TEST_F(KeyEntryTest, ASecondApplyWhileBusyIsIgnored) {
    showFirstRunScreen();
    answer = {200, subscription({vlessLink("a.example")}), "application/json", 300};
    auto* applier = find<KeyApplier>("keyEntryApplier");
    ASSERT_NE(applier, nullptr);
    QSignalSpy messages(navigation.get(), &RootNavigation::snackRequested);
    EXPECT_TRUE(applier->apply(address()));
    EXPECT_FALSE(applier->apply(address()));
    EXPECT_FALSE(applier->apply(vlessLink("c.example")));
    ASSERT_TRUE(waitUntil([&] { return messages.count() == 1; }));
    EXPECT_EQ(snack(), S::serverAdded());
    QTest::qWait(100);
    EXPECT_EQ(messages.count(), 1);
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 1; })) << servers().size();
}

class AddKeyModalTest : public KeyEntryTest {
protected:
    QQuickItem* openModal() {
        navigation->showAddKeyModal();
        QQuickItem* modal = find("addKeyModal");
        EXPECT_NE(modal, nullptr);
        EXPECT_EQ(navigation->openDialogs(), QStringList{"add_key_modal"});
        return modal;
    }
};

TEST_F(AddKeyModalTest, StaysOpenOnFailuresAndClosesOnSuccess) {
    runTask(ServiceRegistry::instance().get<SubscriptionRepository>()->appendServer(
        vlessLink("a.example")));
    QQuickItem* modal = openModal();
    QPointer<QQuickItem> guard(modal);
    QSignalSpy closed(navigation.get(), &RootNavigation::dialogClosed);
    QQuickItem* submit = find("addKeySubmit");

    click(submit);  // nothing typed
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serverNotAddedInvalid(); }));
    EXPECT_TRUE(guard);

    QQuickItem* input = findIn(modal, "keyInput");
    // The field has the keyboard from the start; Enter does not submit.
    EXPECT_TRUE(input->hasActiveFocus());
    typeText(vlessLink("a.example"));
    pressEnter();
    click(submit);
    ASSERT_TRUE(waitUntil([this] { return snack() == S::configAlreadyAdded(); }));
    EXPECT_TRUE(guard);
    EXPECT_EQ(input->property("text").toString(), vlessLink("a.example"));

    input->setProperty("text", QString());
    input->forceActiveFocus();
    typeText(vlessLink("b.example"));
    click(submit);
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serverAdded(); }));
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_EQ(closed.count(), 1);
    EXPECT_TRUE(navigation->openDialogs().isEmpty());
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 2; })) << servers().size();
}

TEST_F(AddKeyModalTest, BusyButtonShowsASpinnerAndClosingMidwayShowsNothing) {
    answer = {200, subscription({vlessLink("a.example"), vlessLink("b.example")}),
              "application/json", 400};
    QQuickItem* modal = openModal();
    QPointer<QQuickItem> guard(modal);
    typeInto(findIn(modal, "keyInput"), address());
    QSignalSpy messages(navigation.get(), &RootNavigation::snackRequested);
    QQuickItem* submit = find("addKeySubmit");
    click(submit);
    EXPECT_TRUE(shown(findIn(submit, "buttonSpinner")));
    EXPECT_FALSE(shown(findIn(submit, "buttonLabel")));
    click(submit);  // busy: no second application

    // A tap outside the card closes the dialog while the key is applied.
    clickAt(QPointF(5, 5));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_TRUE(navigation->openDialogs().isEmpty());
    // The import itself finishes, without a message for a dialog that is gone.
    ASSERT_TRUE(waitUntil([this] { return servers().size() == 2; }));
    QTest::qWait(100);
    EXPECT_EQ(messages.count(), 0);
}

TEST_F(AddKeyModalTest, TapOnTheCardKeepsItAndCloseDialogsClosesIt) {
    QQuickItem* modal = openModal();
    QPointer<QQuickItem> guard(modal);
    QQuickItem* title = findIn(modal, "addKeyTitle");
    click(title);
    EXPECT_TRUE(guard);
    navigation->closeDialogs();
    EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }));
    EXPECT_TRUE(navigation->openDialogs().isEmpty());
}

}  // namespace
}  // namespace kestova::test
