/*
 * Drives the settings page and its view model against a gated preferences store, a freshly reset
 * service registry and a real QQuickView. SetUp installs the store, root navigation, a VPN
 * repository and a VPN bloc, and counts async errors; TearDown releases held writes, destroys the
 * view and waits for outstanding reads before clearing the registry, store and language. Tests
 * open a QML page with openPage, find items by objectName, click their centres, then watch
 * snackRequested on the navigation and the store's values. They cover the IPv6 switch, a write
 * that outlives its page, read and write failures, the version text and the licence screens.
 */
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "blocs/vpn/vpn_bloc.h"
#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/l10n/texts.h"
#include "core/navigation/root_navigation.h"
#include "data/data_sources/local_data_source.h"
#include "data/repositories/vpn_repository.h"
#include "presentation/pages/oss_components_model.h"
#include "presentation/pages/settings_view_model.h"
#include "support/fake_platform.h"
#include "support/module_view.h"
#include "support/quick_find.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using namespace std::chrono_literals;

// Writes wait until released (or fail), so a test can close the screen in between.
class GatedStore : public test::SlowPreferencesStore {
public:
    // While true, setBool polls every 5 ms and neither counts nor stores the write, so a test can
    // act while the write is still in flight.
    bool holdWrites = false;
    // Checked only after finishedWrites is bumped, so a failing write still counts as finished but
    // throws instead of storing.
    bool failWrites = false;
    int finishedWrites = 0;
    // The exception thrown here leaves the coroutine and is rethrown to whoever awaits the task;
    // the value reaches values only once the hold ends and no failure was asked for.
    QCoro::Task<> setBool(QString key, bool value) override {
        while (holdWrites) co_await async::sleep(5ms);
        ++finishedWrites;
        if (failWrites) throw std::runtime_error("store write failed");
        values.insert(key, value);
    }
};

class SettingsTest : public ::testing::Test {
protected:
    // The registry is reset first so singletons from an earlier test never leak in, and the store
    // is installed before anything that reads preferences is created.
    void SetUp() override {
        ServiceRegistry& r = ServiceRegistry::instance();
        r.reset();
        store = std::make_shared<GatedStore>();
        setPreferencesStore(store);
        navigation = std::make_shared<RootNavigation>();
        r.registerSingleton<RootNavigation>(navigation);
        r.registerSingleton<VpnRepository>(
            std::make_shared<VpnRepository>(std::make_shared<LocalDataSource>()));
        vpn = std::make_shared<VpnBloc>();
        r.registerSingleton<VpnBloc>(vpn);
        // Each async error adds one; the failure test relies on exact counts of 1 and then 2.
        async::setAsyncErrorHandler([this](std::exception_ptr) { ++asyncErrors; });
    }
    // Writes are released before the view is destroyed so a held setBool loop can end, and pending
    // reads must drain before the store is detached and the registry cleared.
    void TearDown() override {
        store->holdWrites = false;
        view.reset();
        EXPECT_TRUE(test::waitUntil([this] { return store->pendingReads() == 0; }));
        async::setAsyncErrorHandler({});
        ServiceRegistry::instance().reset();
        setPreferencesStore(nullptr);
        AppLanguageScope::setCurrent(AppLanguage::system);
    }
    // Assigning view destroys any earlier view, so each call starts from a fresh 480x900 window; a
    // load error fails the test with the component's message and returns null, which callers must
    // check. Setting both the QObject parent and the visual parent makes the content item own and
    // draw the page.
    QQuickItem* openPage(const char* file) {
        view = test::moduleView(QSize(480, 900));
        QQmlComponent component(
            view->engine(),
            QUrl(QStringLiteral("qrc:/Kestova/presentation/pages/") + QString::fromLatin1(file)));
        auto* page = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(page, nullptr) << component.errorString().toStdString();
        if (!page) return nullptr;
        page->setParent(view->contentItem());
        page->setParentItem(view->contentItem());
        page->setSize(QSizeF(480, 900));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return page;
    }
    // The shown item of that name (pages under the top one keep theirs).
    QQuickItem* find(const QString& name) const {
        return test::findItem(view->contentItem(), name);
    }
    // Clicks the centre of the named item mapped into scene coordinates; a failed ASSERT returns
    // from this helper only, so the caller goes on with the failure already recorded.
    void click(const QString& name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, center.toPoint());
    }
    SettingsViewModel* model(QQuickItem* page) const {
        return qvariant_cast<SettingsViewModel*>(page->property("model"));
    }
    // Waits for the bloc's link state to follow the event before any page is opened.
    void connectVpn() {
        vpn->add(TunnelStatusReceived{{TunnelStatus::connected}});
        ASSERT_TRUE(
            test::waitUntil([this] { return vpn->state().linkState == VpnLinkState::connected; }));
    }

    test::TestEnvironment env;
    std::shared_ptr<GatedStore> store;
    std::shared_ptr<RootNavigation> navigation;
    std::shared_ptr<VpnBloc> vpn;
    std::unique_ptr<QQuickView> view;
    // Incremented by the handler installed in SetUp.
    int asyncErrors = 0;
};

// Two passes over one store: disconnected with IPv6 stored off expects the config-applied message,
// connected with it stored on expects the restart message; each pass opens a new page, replacing
// the previous view.
TEST_F(SettingsTest, Ipv6SwitchStoresTheValueAndSaysWhetherARestartIsNeeded) {
    struct Case {
        bool connected;
        bool stored;
        QString message;
    };
    for (const Case& c :
         {Case{false, false, S::configApplied()}, Case{true, true, S::restartVpnToApply()}}) {
        SCOPED_TRACE(c.connected ? "connected" : "disconnected");
        store->values.insert(LocalDataSource::ipv6SupportStatusKey, c.stored);
        if (c.connected) connectVpn();
        QQuickItem* page = openPage("SettingsPage.qml");
        ASSERT_NE(page, nullptr);
        SettingsViewModel* settings = model(page);
        // The view model loads the stored value asynchronously, so the test waits for it before
        // clicking.
        ASSERT_TRUE(test::waitUntil([&] { return settings->ipv6Support() == c.stored; }));

        QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
        click(QStringLiteral("settingsIpv6"));
        EXPECT_EQ(settings->ipv6Support(), !c.stored) << "shown at once";
        // By the time the snack arrives the store already holds the flipped value, and the snack's
        // first argument is its text.
        ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 1; }));
        EXPECT_EQ(snacks.at(0).at(0).toString(), c.message);
        EXPECT_EQ(store->values.value(LocalDataSource::ipv6SupportStatusKey).toBool(), !c.stored);

        // The switch itself asks for the opposite value as well.
        click(QStringLiteral("settingsIpv6Switch"));
        // Toggles back, e.g. stored false becomes true after the row click and false again after
        // the switch click, with a second snack.
        ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 2; }));
        EXPECT_EQ(store->values.value(LocalDataSource::ipv6SupportStatusKey).toBool(), c.stored);
        EXPECT_EQ(settings->ipv6Support(), c.stored);
    }
}

// Holding the write keeps setIpv6Support in flight while the page is deleted; releasing it lets
// the write finish (finishedWrites reaches 1) and the value land, and the extra 20 ms lets any
// late snack arrive before the count is checked as zero.
TEST_F(SettingsTest, NoMessageWhenTheScreenClosesBeforeTheStoreAnswers) {
    QQuickItem* page = openPage("SettingsPage.qml");
    ASSERT_NE(page, nullptr);
    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    store->holdWrites = true;
    model(page)->setIpv6Support(true);
    delete page;
    store->holdWrites = false;
    ASSERT_TRUE(test::waitUntil([&] { return store->finishedWrites == 1; }));
    QTest::qWait(20);
    EXPECT_EQ(snacks.count(), 0);
    EXPECT_TRUE(store->values.value(LocalDataSource::ipv6SupportStatusKey).toBool());
}

// Built without a page: a failing read at construction gives one error and leaves ipv6Support
// false, then a failing write gives a second error while the model keeps the new value true and
// sends no snack.
TEST_F(SettingsTest, FailuresKeepTheSwitchAndReachTheErrorHandler) {
    store->failReads = true;
    SettingsViewModel settings;
    ASSERT_TRUE(test::waitUntil([&] { return asyncErrors == 1; }));
    EXPECT_FALSE(settings.ipv6Support()) << "stays off when the value cannot be read";

    store->failWrites = true;
    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    settings.setIpv6Support(true);
    ASSERT_TRUE(test::waitUntil([&] { return asyncErrors == 2; }));
    EXPECT_TRUE(settings.ipv6Support());
    EXPECT_EQ(snacks.count(), 0);
}

// The first line must be the app version text for 5.5.5; the second is checked only against the
// core-version text's fixed prefix, built with an empty argument. With the platform failing the
// whole text is empty.
TEST_F(SettingsTest, VersionLabelShowsTheProgramAndTheCore) {
    const QString text = test::runTask(SettingsViewModel::readVersionText());
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 2) << text.toStdString();
    EXPECT_EQ(lines[0], S::appVersion(QStringLiteral("5.5.5")));
    EXPECT_TRUE(lines[1].startsWith(S::coreVersion(QString()))) << lines[1].toStdString();

    env.platform->failing = true;
    EXPECT_EQ(test::runTask(SettingsViewModel::readVersionText()), QString());
}

// At least eight components, the core first with its full licence text; every entry needs an https
// repository and a licence text longer than 900 characters.
TEST_F(SettingsTest, LicencesListTheCoreFirstAndEveryShippedComponentWithItsText) {
    const auto& components = ossComponents();
    ASSERT_GE(components.size(), 8u);
    EXPECT_EQ(components.front().name, "Xray-core");
    EXPECT_EQ(components.front().licenseName, "Mozilla Public License 2.0 (MPL-2.0)");
    EXPECT_TRUE(components.front().copyright.contains("XTLS"));
    const QString mpl = ossLicenseText(components.front());
    EXPECT_TRUE(mpl.startsWith("Mozilla Public License Version 2.0"));
    EXPECT_TRUE(mpl.contains("Exhibit B - \"Incompatible With Secondary Licenses\" Notice"))
        << "the complete text, to its end";
    for (const OssComponent& component : components) {
        SCOPED_TRACE(component.name.toStdString());
        EXPECT_TRUE(component.repository.startsWith("https://"));
        EXPECT_GT(ossLicenseText(component).size(), 900);
    }
}

// Hosts the settings page in a StackView built from inline QML, with a base URL in the pages
// directory so resolvedUrl finds SettingsPage.qml. Depth counts: the blank initial item is 1,
// settings 2, the licence list 3, one component's text 4; going back leaves 3.
TEST_F(SettingsTest, LicencesOpenFromSettingsAndShowTheComponentsText) {
    view = test::moduleView(QSize(480, 900));
    QQmlComponent host(view->engine());
    host.setData(
        "import QtQuick\nimport QtQuick.Controls\n"
        "StackView { objectName: 'stack'; width: 480; height: 900; initialItem: Item {}"
        " Component.onCompleted: push(Qt.resolvedUrl('SettingsPage.qml'), {},"
        " StackView.Immediate) }",
        QUrl(QStringLiteral("qrc:/Kestova/presentation/pages/host.qml")));
    auto* stack = qobject_cast<QQuickItem*>(host.create());
    ASSERT_NE(stack, nullptr) << host.errorString().toStdString();
    stack->setParent(view->contentItem());
    stack->setParentItem(view->contentItem());
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));

    QQuickItem* licenses = find(QStringLiteral("settingsLicenses"));
    // On failure the stack depth is printed to show whether the settings push happened.
    ASSERT_NE(licenses, nullptr) << stack->property("depth").toInt();
    // The last rows may sit below the fold.
    auto* list = find(QStringLiteral("settingsList"));
    // Scrolls to the bottom, contentY = contentHeight - height, e.g. 1400 - 900 = 500; the 20 ms
    // wait lets the list settle before the click.
    list->setProperty("contentY", list->property("contentHeight").toDouble() - list->height());
    QTest::qWait(20);
    click(QStringLiteral("settingsLicenses"));
    // The click must wait for the first row to be visible and the stack to stop transitioning, or
    // it could land on a moving item.
    ASSERT_TRUE(test::waitUntil([&] {
        auto* first = find(QStringLiteral("license_0"));
        return first && first->isVisible() && !stack->property("busy").toBool();
    }));
    click(QStringLiteral("license_0"));
    ASSERT_TRUE(test::waitUntil([&] {
        auto* text = find(QStringLiteral("ossLicenseText"));
        return text && text->isVisible() && !stack->property("busy").toBool();
    }));
    QQuickItem* text = find(QStringLiteral("ossLicenseText"));
    EXPECT_TRUE(text->property("selectByMouse").toBool());
    EXPECT_TRUE(text->property("text").toString().startsWith("Mozilla Public License"));
    EXPECT_EQ(find(QStringLiteral("ossRepository"))->property("text").toString(),
              "https://github.com/XTLS/Xray-core");

    // Pops the text page, leaving the licence list on top.
    click(QStringLiteral("topBarBack"));
    EXPECT_TRUE(test::waitUntil([&] { return stack->property("depth").toInt() == 3; }));
}

}  // namespace
}  // namespace kestova
