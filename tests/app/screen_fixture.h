#pragma once

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "core/di/service_registry.h"
#include "core/l10n/app_language.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/remote_config_platform.h"
#include "core/theme/appearance.h"
#include "data/http/http_client.h"
#include "data/remote_config/http_remote_config_platform.h"
#include "main.h"
#include "presentation/external_links.h"
#include "support/fake_platform.h"
#include "support/run_task.h"
#include "support/served_remote_config.h"

namespace kestova::test {

using namespace std::chrono_literals;

// The app as the host starts it, in a 480 × 820 window on the offscreen platform, with a
// temporary store, and with external links recorded instead of opened.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        AppLogBuffer::instance().clear();
        ExternalLinks::setOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        view = std::make_unique<QQuickView>();
        // As the host window shows the module.
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(480, 820);
    }
    void TearDown() override {
        view.reset();
        ExternalLinks::setOpener({});
        ServiceRegistry::instance().reset();
        setRemoteConfigPlatform(nullptr);
        qunsetenv("KESTOVA_REMOTE_CONFIG_URL");
        AppLanguageScope::setCurrent(AppLanguage::system);
    }

    // Starts the app; `remote` (when given) serves the remote configuration.
    void startApp(ServedRemoteConfig* remote = nullptr) {
        if (remote) {
            qputenv("KESTOVA_REMOTE_CONFIG_URL", remote->options().endpoint.toUtf8());
            const QString data = env.dir.path();
            setRemoteConfigPlatform(std::make_shared<HttpRemoteConfigPlatform>(
                std::make_shared<HttpClient>(), [data] { return data; }));
        }
        runTask(appMain(*view, {.preload = 2000ms}));
        ASSERT_NE(view->rootObject(), nullptr);
        navigation = ServiceRegistry::instance().get<RootNavigation>();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    template <typename T = QQuickItem>
    T* find(const QString& name) const {
        return view->rootObject() ? view->rootObject()->findChild<T*>(name) : nullptr;
    }
    template <typename T = QQuickItem>
    T* findIn(QObject* parent, const QString& name) const {
        return parent ? parent->findChild<T*>(name) : nullptr;
    }
    // Whether the item and all its parents are visible.
    static bool shown(QQuickItem* item) { return item && item->isVisible(); }

    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    void clickAt(QPointF scenePoint) {
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, scenePoint.toPoint());
    }
    void typeInto(QQuickItem* input, const QString& text) {
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        typeText(text);
    }
    // Types ASCII text into whatever has the keyboard, key by key.
    void typeText(const QString& text) {
        for (const QChar ch : text) QTest::keyClick(view.get(), ch.toLatin1());
    }
    // Pastes through the clipboard, as a user does.
    void pasteInto(QQuickItem* input, const QString& text) {
        ASSERT_NE(input, nullptr);
        input->forceActiveFocus();
        QGuiApplication::clipboard()->setText(text);
        QTest::keySequence(view.get(), QKeySequence::Paste);
    }
    void pressEnter() { QTest::keyClick(view.get(), Qt::Key_Return); }

    // The message shown now, or "" when none is.
    QString snack() const {
        return navigation && navigation->snackVisible() ? navigation->snackText() : QString();
    }

    TestEnvironment env;
    std::unique_ptr<QQuickView> view;
    std::shared_ptr<RootNavigation> navigation;
    QList<QUrl> opened;
};

}  // namespace kestova::test
