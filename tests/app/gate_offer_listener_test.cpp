/*
 * Screen tests for the update gate dialog, the promotional key button and the deep-link listener,
 * each running the full app in a ScreenTest view. The app runs against a local remote-config or
 * subscription server. UpdateGateTest serves an update config and checks the dialog's texts,
 * closing rules and clipping. AdKeyButtonTest builds an AdKeyButton item and checks its label and
 * link for each served offer and language. DeeplinkListenerTest and ReplaceServersTest hand
 * configure and toggle links to DeeplinkService and then watch fetched paths, snacks, the stored
 * subscription and dialogs. Most checks go through waitUntil because outcomes arrive
 * asynchronously.
 */
#include <QAccessible>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>
#include <functional>

#include "app/screen_fixture.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/l10n/texts.h"
#include "data/models/ad_config.h"
#include "data/repositories/subscription_repository.h"
#include "presentation/deeplink_listener.h"
#include "presentation/update_gate_model.h"
#include "services/ad_config_service.h"
#include "services/deeplink_service.h"
#include "services/update_config_service.h"
#include "support/local_http_server.h"
#include "wiring/injection.h"

namespace kestova::test {
namespace {

// Matches by prefix against a snapshot of the app log buffer, so an entry with details appended
// after the message still counts.
bool logged(const QString& message) {
    for (const auto& entry : AppLogBuffer::instance().snapshot()) {
        if (entry.message.startsWith(message)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- update gate

class UpdateGateTest : public ScreenTest {
protected:
    QQuickItem* dialog() const { return find("updateRequiredDialog"); }
    // The update JSON is served as a string under update_config_key before the app starts, so the
    // gate sees it on its first load.
    void startWith(const nlohmann::json& update) {
        remote.serve({{"update_config_key", update.dump()}});
        startApp(&remote);
    }
    ServedRemoteConfig remote;
};

TEST_F(UpdateGateTest, OptionalUpdateWithDefaultTextsIsPutOffForGood) {
    // Only a version is served, so the title and both buttons show the default texts, compared
    // here in Russian.
    startWith({{"version", "5.6"}});
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_EQ(findIn(dialog(), "updateTitle")->property("text").toString(),
              QString::fromUtf8("Необходимо обновиться"));
    EXPECT_EQ(findIn(dialog(), "updateAccept")->property("text").toString(),
              QString::fromUtf8("Обновить"));
    QQuickItem* cancel = findIn(dialog(), "updateCancel");
    ASSERT_TRUE(shown(cancel));
    EXPECT_EQ(cancel->property("text").toString(), QString::fromUtf8("Позже"));
    // Buttons of equal width side by side.
    EXPECT_NEAR(cancel->width(), findIn(dialog(), "updateAccept")->width(), 1.0);

    // A tap outside closes an optional dialog; a later change of the state does not bring
    // it back.
    clickAt(QPointF(5, 5));
    ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
    // Emitting stateChanged by hand makes the gate re-read its state. The processed events and the
    // 50 ms wait give a reopened dialog time to appear.
    emit ServiceRegistry::instance().get<UpdateConfigService>()->stateChanged();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    EXPECT_EQ(dialog(), nullptr);
}

TEST_F(UpdateGateTest, MandatoryUpdateCannotBeClosedAndOpensTheWindowsAddress) {
    // The mandatory flag hides the cancel button. Both a general and a Windows-specific accept
    // address are served, and accept is expected to open the Windows one.
    startWith({{"version", "6"},
               {"is_mandatory", true},
               {"accept_button_url", "https://kestova.example/download"},
               {"accept_button_url_windows", "https://kestova.example/windows"}});
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    EXPECT_FALSE(shown(findIn(dialog(), "updateCancel")));
    // A tap outside, Escape and the navigator's closeDialogs are each tried; none of them may
    // close a mandatory dialog.
    clickAt(QPointF(5, 5));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // Closing dialogs on the navigator (a deep link does) leaves the gate's dialog alone.
    navigation->closeDialogs();
    QTest::qWait(50);
    ASSERT_NE(dialog(), nullptr);
    click(findIn(dialog(), "updateAccept"));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl("https://kestova.example/windows"));
    // Accepting opens the address but leaves the dialog up, so the app stays blocked.
    EXPECT_NE(dialog(), nullptr);
    // The pages below cannot be used meanwhile.
    EXPECT_TRUE(findIn(dialog(), "dialogBarrierArea")->isVisible());
}

TEST_F(UpdateGateTest, EnormousVendorTextsAreCutToFitTheCard) {
    // Within the remote configuration's 1 MB answer.
    const std::string huge(100000, 'x');
    std::string lines;
    for (int i = 0; i < 12000; ++i) lines += "line of the body\n";
    startWith({{"version", "9.0"},
               {"dialog_title", huge},
               {"dialog_body_text", lines},
               {"accept_button_text", huge.substr(0, 50000)},
               {"cancel_button_text", huge.substr(0, 50000)}});
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    const QString title = findIn(dialog(), "updateTitle")->property("text").toString();
    // The title is cut to exactly maxTitleLength and ends with the ellipsis; the body is cut to
    // maxBodyLength.
    EXPECT_EQ(title.size(), UpdateGateModel::maxTitleLength);
    EXPECT_TRUE(title.endsWith(QChar(0x2026)));
    EXPECT_EQ(findIn(dialog(), "updateBody")->property("text").toString().size(),
              UpdateGateModel::maxBodyLength);
    QQuickItem* card = findIn(dialog(), "dialogCard");
    QQuickItem* accept = findIn(dialog(), "updateAccept");
    // The whole card, buttons included, stays inside the window.
    const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    const QRectF acceptRect =
        accept->mapRectToScene(QRectF(0, 0, accept->width(), accept->height()));
    // The card must lie inside the window and the accept button inside the card, however long the
    // texts.
    EXPECT_TRUE(QRectF(0, 0, view->width(), view->height()).contains(cardRect));
    EXPECT_TRUE(cardRect.contains(acceptRect));
}

TEST(UpdateGateClip, CutsLongTextsWithAnEllipsisAndKeepsSurrogatePairs) {
    EXPECT_EQ(UpdateGateModel::clip("short", 10), "short");
    EXPECT_EQ(UpdateGateModel::clip("0123456789", 10), "0123456789");
    // Eleven characters with a limit of 10 keep nine and add the ellipsis, for 10 in all; exactly
    // 10 pass unchanged.
    EXPECT_EQ(UpdateGateModel::clip("0123456789A", 10), QString("012345678") + QChar(0x2026));
    // A flag emoji across the cut is dropped whole.
    const QString emoji = QString::fromUtf8("01234567\xF0\x9F\x98\x80xyz");
    // Keeping nine units would split the pair that follows "01234567". clip keeps eight and adds
    // the ellipsis, so the result has nine units.
    EXPECT_EQ(UpdateGateModel::clip(emoji, 10), QString("01234567") + QChar(0x2026));
}

// ---------------------------------------------------------------- promotional key button

struct OfferCase {
    const char* name;
    const char* config;  // nullptr: nothing served
    // russian chooses the language set after start. visible is the expected visibility, and title
    // and link are only checked when it is true.
    bool russian;
    bool visible;
    QString title;
    QString link;  // "" = the default key page
};
// gtest prints a parameter with this overload, so a failing case shows its name instead of raw
// bytes.
void PrintTo(const OfferCase& c, std::ostream* os) {
    *os << c.name;
}

class AdKeyButtonTest : public ScreenTest, public ::testing::WithParamInterface<OfferCase> {
protected:
    // Builds one AdKeyButton per test on first use and parents it to the view's root, both as
    // QObject owner and as visual parent.
    QQuickItem* button() {
        if (!m_button) {
            QQmlComponent component(view->engine());
            component.setData("import Kestova\nAdKeyButton { width: 400 }", QUrl("qrc:/t.qml"));
            m_button = qobject_cast<QQuickItem*>(component.create());
            EXPECT_NE(m_button, nullptr) << qPrintable(component.errorString());
            m_button->setParentItem(view->rootObject());
            m_button->setParent(view->rootObject());
        }
        return m_button;
    }
    QQuickItem* m_button = nullptr;
    ServedRemoteConfig remote;
};

TEST_P(AdKeyButtonTest, ShowsTheOfferInTheUsersLanguage) {
    const OfferCase& c = GetParam();
    if (c.config) remote.serve({{"ad_config_key", c.config}});
    startApp(c.config ? &remote : nullptr);
    // The language is set after start, and the check waits until the service leaves Loading, so
    // the button shows final data.
    AppLanguageScope::setCurrent(c.russian ? AppLanguage::russian : AppLanguage::english);
    auto offer = ServiceRegistry::instance().get<AdConfigService>();
    ASSERT_TRUE(waitUntil([&] { return offer->status() != AdConfigService::Status::Loading; }));
    QQuickItem* item = button();
    EXPECT_EQ(item->isVisible(), c.visible);
    if (!c.visible) {
        // A hidden button also reports an implicit height of 0, so it takes no room in its layout.
        EXPECT_EQ(item->implicitHeight(), 0);
        return;
    }
    EXPECT_EQ(findIn(item, "adKeyTitle")->property("text").toString(), c.title);
    EXPECT_NE(findIn(item, "adBadge"), nullptr);
    click(item);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first(), QUrl(c.link.isEmpty() ? AdConfig::defaultLink() : c.link));
}

// title_en carries surrounding spaces; the case below expects "Free key", so the title is shown
// trimmed.
const char* const kOffer =
    R"({"show": true, "title_en": " Free key ", "title_ru": "Ключ даром",
        "link_en": "https://kestova.example/en", "link_ru": "https://kestova.example/ru"})";

// "blank title" has only spaces, so the default title and default link are used. "show as text"
// still shows the button, with the default title, because it serves no title. The name generator
// turns each non-alphanumeric character into '_', so "offer, Russian" becomes "offer__Russian".
INSTANTIATE_TEST_SUITE_P(
    Offers, AdKeyButtonTest,
    ::testing::Values(
        OfferCase{"nothing served", nullptr, false, true, "Get a key", ""},
        OfferCase{"nothing served, Russian", nullptr, true, true,
                  QString::fromUtf8("Получить ключ"), ""},
        OfferCase{"offer", kOffer, false, true, "Free key", "https://kestova.example/en"},
        OfferCase{"offer, Russian", kOffer, true, true, QString::fromUtf8("Ключ даром"),
                  "https://kestova.example/ru"},
        OfferCase{"blank title", R"({"show": true, "title_en": "  "})", false, true, "Get a key",
                  ""},
        OfferCase{"hidden", R"({"show": false})", false, false, "", ""},
        OfferCase{"show as text", R"({"show": "true"})", false, true, "Get a key", ""}),
    [](const ::testing::TestParamInfo<OfferCase>& param) {
        std::string name = param.param.name;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(AdKeyButtonTest, WhileLoadingItIsDimmedWithASpinnerAndTapsDoNothing) {
    remote.serve({{"ad_config_key", kOffer}});
    // A 1500 ms delay keeps the service in Loading while the dimmed state and the ignored tap are
    // checked.
    remote.delayMs = 1500;
    startApp(&remote);
    QQuickItem* item = button();
    ASSERT_EQ(ServiceRegistry::instance().get<AdConfigService>()->status(),
              AdConfigService::Status::Loading);
    EXPECT_DOUBLE_EQ(item->opacity(), 0.5);
    EXPECT_TRUE(shown(findIn(item, "adKeySpinner")));
    EXPECT_FALSE(shown(findIn(item, "adKeyTitle")));
    click(item);
    EXPECT_TRUE(opened.isEmpty());
    // Once the offer arrives the title replaces the spinner and full opacity returns.
    ASSERT_TRUE(waitUntil([&] { return findIn(item, "adKeyTitle")->isVisible(); }));
    EXPECT_DOUBLE_EQ(item->opacity(), 1.0);
}

// Whoever serves the remote configuration chooses the addresses of the update dialog and of
// the offer: only https ones are opened.
TEST_F(AdKeyButtonTest, VendorAddressesOpenOnlyOverHttps) {
    // Both addresses use plain http, so neither the update's accept button nor the offer may open
    // anything. The update dialog also stays up.
    remote.serve(
        {{"ad_config_key",
          R"({"show": true, "title_en": "Free key", "link_en": "http://kestova.example/en"})"},
         {"update_config_key",
          R"({"version": "99", "accept_button_url": "http://kestova.example/get"})"}});
    startApp(&remote);
    AppLanguageScope::setCurrent(AppLanguage::english);
    auto offer = ServiceRegistry::instance().get<AdConfigService>();
    ASSERT_TRUE(waitUntil([&] { return offer->status() == AdConfigService::Status::Loaded; }));
    ASSERT_TRUE(waitUntil([this] { return find("updateRequiredDialog") != nullptr; }));
    click(findIn(find("updateRequiredDialog"), "updateAccept"));
    click(button());
    EXPECT_TRUE(opened.isEmpty()) << opened.first().toString().toStdString();
    EXPECT_NE(find("updateRequiredDialog"), nullptr);
}

// ---------------------------------------------------------------- deep-link listener

QByteArray subscription(int count) {
    // Builds a subscription body of count vless links with hosts h0.example, h1.example and so on,
    // in compact JSON.
    QJsonArray servers;
    for (int i = 0; i < count; ++i) {
        servers.append(QStringLiteral("vless://0b7a1c2e-1111-4222-8333-944455556666@h%1.example:"
                                      "443?security=tls&type=tcp#h%1")
                           .arg(i));
    }
    QJsonObject body{{"expires_at", "2099-01-01T00:00:00Z"}, {"servers", servers}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

class DeeplinkListenerTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A 300 ms settle wait keeps the toggle test short; TearDown restores the defaults so
        // later tests get the usual timings.
        DeeplinkListener::setTimings({.settleWait = 300ms});
        // Paths starting with "/two" get two servers and all others get one. delayMs is read
        // through this on each request, so a test can change it after SetUp.
        server.setHandler([this](const LocalHttpServer::Request& request) {
            return request.target.startsWith("/two")
                       ? LocalHttpServer::Response{200, subscription(2), "application/json",
                                                   delayMs}
                       : LocalHttpServer::Response{200, subscription(1), "application/json",
                                                   delayMs};
        });
        ASSERT_TRUE(server.start());
    }
    void TearDown() override {
        DeeplinkListener::setTimings({});
        ScreenTest::TearDown();
    }
    // Starts the app with links handed over before the first frame.
    void startWithLinks(const QStringList& links) {
        // The links are handed to DeeplinkService inside the DI setup callback, so they arrive
        // before the first frame.
        runTask(appMain(*view, {.preload = 2000ms}, [links] {
            initializeDi();
            for (const QString& link : links)
                ServiceRegistry::instance().get<DeeplinkService>()->receiveLink(link);
        }));
        navigation = ServiceRegistry::instance().get<RootNavigation>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QString configureLink(const QString& path) const {
        // The whole local address is percent-encoded into the url parameter of the configure link.
        return "kestova://configure?url=" +
               QString::fromUtf8(QUrl::toPercentEncoding(server.url(path).toString()));
    }
    QList<Server> servers() const {
        return ServiceRegistry::instance().get<ServerSelectionBloc>()->state().servers;
    }
    QList<QByteArray> fetched() const {
        // Collects the request targets in arrival order.
        QList<QByteArray> targets;
        for (const auto& request : server.requests()) targets.append(request.target);
        return targets;
    }

    LocalHttpServer server;
    int delayMs = 0;
};

TEST_F(DeeplinkListenerTest, OnlyTheLatestLinkBeforeTheHomeScreenIsImported) {
    // Both links arrive before the home screen. Only "/two" is imported, giving two servers and
    // the plural message, and "/one" is never fetched.
    startWithLinks({configureLink("/one"), configureLink("/two")});
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serversAdded(); }));
    // The list reloads on its own after the message (the catalog is read off the UI thread).
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 2; })) << servers().size();
    ASSERT_FALSE(fetched().isEmpty());
    EXPECT_FALSE(fetched().contains("/one"));
    EXPECT_FALSE(find("deeplinkConfigureListener")->property("busy").toBool());
}

TEST_F(DeeplinkListenerTest, ALinkClosesTheAddKeyDialogAndLinksDuringAnImportAreDropped) {
    // A 300 ms delay keeps the first import busy when the second link arrives.
    delayMs = 300;
    startWithLinks({});
    navigation->showAddKeyModal();
    QPointer<QQuickItem> modal(find("addKeyModal"));
    ASSERT_TRUE(modal);
    auto links = ServiceRegistry::instance().get<DeeplinkService>();
    links->receiveLink(configureLink("/one"));
    EXPECT_TRUE(waitUntil([&] { return modal.isNull(); }));
    EXPECT_TRUE(navigation->openDialogs().isEmpty());
    ASSERT_TRUE(find("deeplinkConfigureListener")->property("busy").toBool());
    links->receiveLink(configureLink("/two"));
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serverAdded(); }));
    EXPECT_FALSE(find("deeplinkConfigureListener")->property("busy").toBool());
    // The link that came during the import was dropped: "/two" was never fetched and one server
    // remains.
    EXPECT_FALSE(fetched().contains("/two"));
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 1; })) << servers().size();
}

TEST_F(DeeplinkListenerTest, AFailedImportShowsItsMessage) {
    startWithLinks({});
    // Every request now gets 404, which the listener reports as a key that was not found.
    server.setHandler([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{404, "", "text/plain"};
    });
    ServiceRegistry::instance().get<DeeplinkService>()->receiveLink(configureLink("/gone"));
    EXPECT_TRUE(waitUntil([this] { return snack() == S::keyNotFound(); }));
}

// A web page can open a configure link: servers the user has from another address are only
// replaced after the user agreed, and nothing is fetched before.
class ReplaceServersTest : public DeeplinkListenerTest {
protected:
    // Starts the app and imports the servers of "/one" from a link (nothing stored yet, so
    // nothing is asked).
    void startWithServers() {
        // Nothing is stored yet, so this first import runs without a question. The spy is created
        // only afterwards, so it counts only later requests for consent.
        startWithLinks({configureLink("/one")});
        ASSERT_TRUE(waitUntil([this] { return snack() == S::serverAdded(); }));
        ASSERT_TRUE(waitUntil([this] { return servers().size() == 1; }));
        navigation->hideSnack();
        questions = std::make_unique<QSignalSpy>(
            qobject_cast<DeeplinkListener*>(find<QObject>("deeplinkListener")),
            &DeeplinkListener::consentChanged);
    }
    QQuickItem* dialog() const { return find("replaceServersDialog"); }
    void receive(const QString& link) {
        ServiceRegistry::instance().get<DeeplinkService>()->receiveLink(link);
    }
    // Waits for the repository's current subscription and yields its source address, or nullopt
    // when nothing is stored.
    std::optional<QString> storedAddress() const {
        const auto current =
            runTask(ServiceRegistry::instance().get<SubscriptionRepository>()->getCurrent());
        return current ? current->sourceUrl() : std::nullopt;
    }
    bool idle() const { return !find("deeplinkConfigureListener")->property("busy").toBool(); }

    std::unique_ptr<QSignalSpy> questions;
};

TEST_F(ReplaceServersTest, EveryWayToCancelKeepsTheServersAndFetchesNothing) {
    startWithServers();
    const std::optional<QString> mine = storedAddress();
    ASSERT_TRUE(mine);
    // Each way runs on a fresh question for "/two", and each must leave the stored address, the
    // one server and the fetched paths as they were.
    const struct {
        const char* name;
        std::function<void()> cancel;
    } ways[] = {
        {"Cancel", [this] { click(findIn(dialog(), "replaceServersCancel")); }},
        {"Return on the default button", [this] { pressEnter(); }},
        {"Escape", [this] { QTest::keyClick(view.get(), Qt::Key_Escape); }},
        {"tap outside", [this] { clickAt(QPointF(5, 5)); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        receive(configureLink("/two"));
        ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
        EXPECT_EQ(findIn(dialog(), "replaceServersTitle")->property("text").toString(),
                  "Replace your servers?");
        EXPECT_EQ(findIn(dialog(), "replaceServersText")->property("text").toString(),
                  "This link replaces your server list with the one from 127.0.0.1.");
        EXPECT_EQ(findIn(dialog(), "replaceServersConfirm")->property("text").toString(),
                  "Replace");
        QQuickItem* cancel = findIn(dialog(), "replaceServersCancel");
        EXPECT_EQ(cancel->property("text").toString(), "Cancel");
        // Cancel is the default.
        EXPECT_TRUE(cancel->hasActiveFocus());
        EXPECT_TRUE(navigation->openDialogs().contains("replace_servers"));
        // Nothing was fetched from the link's address while asking (the home screen may
        // refresh the stored address meanwhile).
        QTest::qWait(50);
        EXPECT_FALSE(fetched().contains("/two"));

        way.cancel();
        ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr && idle(); }));
        EXPECT_TRUE(navigation->openDialogs().isEmpty());
        EXPECT_FALSE(fetched().contains("/two"));
        EXPECT_EQ(storedAddress(), mine);
        EXPECT_EQ(servers().size(), 1);
    }
}

TEST_F(ReplaceServersTest, ReplaceFromTheKeyboardImportsTheLinksList) {
    startWithServers();
    receive(configureLink("/two"));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    // Screen readers hear the question as a dialog named by its title.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(dialog());
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Dialog);
    EXPECT_EQ(accessible->text(QAccessible::Name), "Replace your servers?");

    // Tab stays between the two buttons while the dialog is open.
    QQuickItem* cancel = findIn(dialog(), "replaceServersCancel");
    QQuickItem* replace = findIn(dialog(), "replaceServersConfirm");
    QTest::keyClick(view.get(), Qt::Key_Tab);
    EXPECT_TRUE(replace->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Tab);
    EXPECT_TRUE(cancel->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_Backtab);
    EXPECT_TRUE(replace->hasActiveFocus());
    EXPECT_FALSE(fetched().contains("/two"));

    // Enter now acts on Replace. The new list is fetched only after that, and the stored address
    // becomes the "/two" address.
    pressEnter();
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serversAdded(); }));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(fetched().endsWith("/two"));
    EXPECT_EQ(storedAddress(), server.url("/two").toString());
    EXPECT_TRUE(waitUntil([this] { return servers().size() == 2; }));
    EXPECT_TRUE(idle());
}

TEST_F(ReplaceServersTest, TheStoredAddressRefreshesWithoutAsking) {
    startWithServers();
    receive(configureLink("/one"));
    ASSERT_TRUE(waitUntil([this] { return snack() == S::serverAdded() && idle(); }));
    // Only the stored address was asked for: once by the first import, then again.
    const QList<QByteArray> targets = fetched();
    EXPECT_GE(targets.size(), 2);
    EXPECT_EQ(targets.count("/one"), targets.size());
    EXPECT_EQ(questions->count(), 0);
}

TEST_F(ReplaceServersTest, RefusedLinksKeepTheServers) {
    startWithServers();
    server.setHandler([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Response{404, "", "text/plain"};
    });
    // A 404 after "Replace": the message, and the user's servers stay.
    receive(configureLink("/gone"));
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
    click(findIn(dialog(), "replaceServersConfirm"));
    ASSERT_TRUE(waitUntil([this] { return snack() == S::keyNotFound() && idle(); }));
    EXPECT_TRUE(fetched().endsWith("/gone"));
    EXPECT_EQ(storedAddress(), server.url("/one").toString());
    EXPECT_EQ(servers().size(), 1);

    // Not a web address: refused at once, without a question or a request.
    navigation->hideSnack();
    const qsizetype asked = questions->count();
    // A file address is refused before any question or request; the spy count and the fetched
    // paths stay as they were.
    receive("kestova://configure?url=" +
            QString::fromUtf8(QUrl::toPercentEncoding("file://attacker.example/s/x")));
    ASSERT_TRUE(waitUntil([this] { return snack() == S::invalidLink() && idle(); }));
    EXPECT_EQ(questions->count(), asked);
    EXPECT_FALSE(fetched().contains("/s/x"));
    EXPECT_EQ(servers().size(), 1);
}

TEST_F(DeeplinkListenerTest, ToggleWithoutAKeyAsksForOneOnceTheAttemptSettles) {
    startWithLinks({});
    auto vpn = ServiceRegistry::instance().get<VpnBloc>();
    auto links = ServiceRegistry::instance().get<DeeplinkService>();
    ASSERT_TRUE(waitUntil([] {
        return ServiceRegistry::instance().get<ServerSelectionBloc>()->state().status ==
               ServerCatalogStatus::ready;
    }));

    // Settles in time: the toggle goes on and finds no key.
    vpn->add(ConnectingStarted{});
    links->receiveLink("kestova://toggle");
    QTimer::singleShot(100, vpn.get(), [vpn] { vpn->add(ConnectingFinished{}); });
    ASSERT_TRUE(waitUntil([this] { return snack() == S::keyFetchFailed(); }));
    EXPECT_FALSE(vpn->state().isBusy());

    // Does not settle: dropped with a warning, nothing shown, nothing started.
    navigation->hideSnack();
    // This attempt never finishes. After the settle wait the toggle is dropped with a log entry,
    // no snack and the VPN still connecting.
    vpn->add(ConnectingStarted{});
    links->receiveLink("kestova://toggle");
    ASSERT_TRUE(waitUntil([] { return logged("Toggle skipped: boot sync timed out"); }));
    EXPECT_FALSE(navigation->snackVisible());
    EXPECT_TRUE(vpn->state().isConnecting);
}

}  // namespace
}  // namespace kestova::test
