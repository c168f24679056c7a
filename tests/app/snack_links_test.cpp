#include "app/screen_fixture.h"

namespace kestova::test {
namespace {

// The message area without a screen: every message replaces the current one, and only the
// current message's action can be pressed.
TEST(RootNavigationSnack, ANewMessageReplacesTheCurrentOneAndItsAction) {
    RootNavigation navigation({.snackDisplay = 4000ms});
    int undone = 0;
    const int first =
        navigation.showSnack("Server deleted", SnackAction{"Undo", 5000ms, [&] { ++undone; }});
    EXPECT_EQ(navigation.snackActionLabel(), "Undo");
    EXPECT_EQ(navigation.snackDurationMs(), 5000);

    const int second = navigation.showSnack("Server added");
    EXPECT_NE(first, second);
    EXPECT_EQ(navigation.snackText(), "Server added");
    EXPECT_EQ(navigation.snackActionLabel(), "");
    EXPECT_EQ(navigation.snackDurationMs(), 4000);
    navigation.pressSnackAction(first);
    EXPECT_EQ(undone, 0);

    // A late time-out of the replaced message leaves the new one alone.
    navigation.expireSnack(first);
    EXPECT_TRUE(navigation.snackVisible());
    navigation.expireSnack(second);
    EXPECT_FALSE(navigation.snackVisible());

    // An action runs once, and not after its message was hidden.
    const int third = navigation.showSnack("Server deleted", {"Undo", 5000ms, [&] { ++undone; }});
    navigation.pressSnackAction(third);
    navigation.pressSnackAction(third);
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(navigation.snackVisible());
    const int fourth = navigation.showSnack("Server deleted", {"Undo", 5000ms, [&] { ++undone; }});
    navigation.hideSnack();
    navigation.pressSnackAction(fourth);
    EXPECT_EQ(undone, 1);
}

// Addresses from build settings open when they are web, mail or Telegram addresses; those the
// vendor's remote configuration supplies (the update dialog, the key offer) only when https.
TEST(ExternalLinksParse, OpensOnlyWebMailAndTelegramAddresses) {
    struct Case {
        const char* address;
        bool opens;
        bool opensFromVendor;
    };
    const Case cases[] = {
        {"https://kestova.example/key?lang=en", true, true},
        {"  HTTPS://kestova.example/  ", true, true},
        {"  http://kestova.example/  ", true, false},
        {"mailto:support@kestova.example", true, false},
        {"tg://resolve?domain=kestova", true, false},
        {"", false, false},
        {"   ", false, false},
        {"not an address", false, false},
        {"kestova.example/key", false, false},
        {"https://", false, false},
        {"http://exa mple.com", false, false},
        {"file:///usr/bin/xterm", false, false},
        {"file://attacker.example/share/x", false, false},
        {"javascript:alert(1)", false, false},
        {"kestova://toggle", false, false},
    };
    QList<QUrl> opened;
    ExternalLinks::setOpener([&](const QUrl& url) {
        opened.append(url);
        return true;
    });
    ExternalLinks links;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const qsizetype before = opened.size();
        EXPECT_EQ(links.launchExternalUrl(QString::fromUtf8(c.address)), c.opens);
        EXPECT_EQ(links.launchVendorUrl(QString::fromUtf8(c.address)), c.opensFromVendor);
        EXPECT_EQ(opened.size(), before + (c.opens ? 1 : 0) + (c.opensFromVendor ? 1 : 0));
    }
    // The system's answer is passed on.
    ExternalLinks::setOpener([](const QUrl&) { return false; });
    EXPECT_FALSE(links.launchExternalUrl("https://kestova.example/"));
    EXPECT_FALSE(links.launchVendorUrl("https://kestova.example/"));
    ExternalLinks::setOpener({});
}

class SnackBarTest : public ScreenTest {};

TEST_F(SnackBarTest, ShowsTheCurrentMessageAndReportsTheActionPress) {
    startApp();
    navigation->setTimings({.snackDisplay = 150ms});
    EXPECT_TRUE(navigation->hasScreen());
    QQuickItem* bar = find("snackBar");
    ASSERT_NE(bar, nullptr);

    navigation->showSnack("First");
    navigation->showSnack("Second");
    EXPECT_TRUE(shown(bar));
    EXPECT_EQ(find("snackText")->property("text").toString(), "Second");
    EXPECT_FALSE(shown(find("snackAction")));
    // It goes away on its own after the display time.
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 2000ms));

    int undone = 0;
    const int id = navigation->showSnack("Server deleted", {"Undo", 2000ms, [&] { ++undone; }});
    QSignalSpy pressed(navigation.get(), &RootNavigation::snackActionPressed);
    QQuickItem* action = find("snackAction");
    ASSERT_TRUE(shown(action));
    click(action);
    EXPECT_EQ(undone, 1);
    ASSERT_EQ(pressed.count(), 1);
    EXPECT_EQ(pressed.first().first().toInt(), id);
    EXPECT_FALSE(bar->isVisible());

    // A screen's own action: the press comes back as the signal with the message's id.
    const int screenId = navigation->showSnackWithAction("Server deleted", "Undo", 80);
    EXPECT_TRUE(waitUntil([&] { return !bar->isVisible(); }, 2000ms));
    EXPECT_EQ(pressed.count(), 1);
    navigation->pressSnackAction(screenId);
    EXPECT_EQ(pressed.count(), 1);
}

}  // namespace
}  // namespace kestova::test
