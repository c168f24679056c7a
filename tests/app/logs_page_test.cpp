#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

#include "core/async/async.h"
#include "core/di/service_registry.h"
#include "core/l10n/texts.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "core/platform/file_revealer.h"
#include "presentation/pages/logs_view_model.h"
#include "support/fake_platform.h"
#include "support/module_view.h"
#include "support/quick_find.h"
#include "support/run_task.h"

namespace kestova {
namespace {

using Level = AppLogLevel;
using Source = AppLogSource;

AppLogEntry entry(Level level, Source source, const QString& message, bool marker = false) {
    return {QDateTime(QDate(2026, 12, 14), QTime(14, 3, 27)), level, source, message, marker};
}

// ---- The visibility rule -------------------------------------------------------------------

struct VisibilityCase {
    const char* name;
    AppLogEntry entry;
    LogFilters filters;
    bool visible;
};

void PrintTo(const VisibilityCase& c, std::ostream* os) {
    *os << c.name;
}

LogFilters noLevels() {
    LogFilters f;
    f.levels.fill(false);
    return f;
}
LogFilters onlySources(std::initializer_list<Source> sources) {
    LogFilters f;
    f.sources.fill(false);
    for (Source s : sources) f.sources[size_t(s)] = true;
    return f;
}

class LogVisibilityTest : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(LogVisibilityTest, FollowsLevelAndSourceFiltersExceptForMarkers) {
    EXPECT_EQ(GetParam().filters.shows(GetParam().entry), GetParam().visible);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogVisibilityTest,
    ::testing::Values(
        VisibilityCase{"defaultsShowEveryLevelButDebug",
                       entry(Level::warning, Source::connection, "w"),
                       {},
                       true},
        VisibilityCase{"defaultsHideDebug", entry(Level::debug, Source::app, "d"), {}, false},
        VisibilityCase{"levelOff", entry(Level::info, Source::app, "i"), noLevels(), false},
        VisibilityCase{"markerWithEveryLevelOff",
                       entry(Level::info, Source::session, "app start", true), noLevels(), true},
        VisibilityCase{"markerWithItsSourceOff",
                       entry(Level::info, Source::session, "app start", true),
                       onlySources({Source::app}), true},
        VisibilityCase{"sourceOff", entry(Level::error, Source::connection, "e"),
                       onlySources({Source::app, Source::xray}), false},
        VisibilityCase{"sourceOn", entry(Level::error, Source::xray, "e"),
                       onlySources({Source::xray}), true},
        VisibilityCase{"plainSessionEntryFollowsFilters",
                       entry(Level::info, Source::session, "not a marker"),
                       onlySources({Source::app}), false}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- The view model and the screen ---------------------------------------------------------

class RecordingRevealer : public FileRevealer {
public:
    QStringList revealed;
    QCoro::Task<> reveal(QString path) override {
        revealed.append(path);
        co_return;
    }
};

class TempPlatformInfo : public test::FakePlatformInfo {
public:
    QString tempDir;
    QString temporaryDirectory() const override { return tempDir; }
};

class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::instance().reset();
        navigation = std::make_shared<RootNavigation>();
        ServiceRegistry::instance().registerSingleton<RootNavigation>(navigation);
        platform = std::make_shared<TempPlatformInfo>();
        platform->tempDir = env.dir.path();
        setPlatformInfo(platform);
        revealer = std::make_shared<RecordingRevealer>();
        setFileRevealer(revealer);
        async::setAsyncErrorHandler([this](std::exception_ptr) { ++asyncErrors; });
        buffer().setClock([this] { return now; });
        buffer().clear();
        LogsViewModel::setDefaultTimings({.rebuildDelay = std::chrono::milliseconds(0)});
    }
    void TearDown() override {
        view.reset();
        buffer().setNativeJournalClearer({});
        buffer().setClock({});
        buffer().clear();
        async::setAsyncErrorHandler({});
        setFileRevealer(nullptr);
        setPlatformInfo(nullptr);
        ServiceRegistry::instance().reset();
        LogsViewModel::setDefaultTimings({});
    }
    static AppLogBuffer& buffer() { return AppLogBuffer::instance(); }
    QStringList messages(const LogsViewModel& model) const {
        QStringList out;
        for (const auto& e : model.visibleEntries()) out.append(e.message);
        return out;
    }
    void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The page in a window of its own, as the navigator shows it.
    QQuickItem* openPage() {
        view = test::moduleView(QSize(480, 800));
        QQmlComponent component(
            view->engine(), QUrl(QStringLiteral("qrc:/Kestova/presentation/pages/LogsPage.qml")));
        auto* page = qobject_cast<QQuickItem*>(component.create());
        EXPECT_NE(page, nullptr) << component.errorString().toStdString();
        if (!page) return nullptr;
        page->setParent(view->contentItem());
        page->setParentItem(view->contentItem());
        page->setSize(QSizeF(480, 800));
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        return page;
    }
    QQuickItem* find(const QString& name) const {
        return test::findItem(view->contentItem(), name);
    }
    LogsViewModel* pageModel(QQuickItem* page) const {
        return qvariant_cast<LogsViewModel*>(page->property("model"));
    }
    void click(const QString& name) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(item->isVisible()) << name.toStdString();
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, center.toPoint());
        settle();
    }
    void chooseMenuItem(const QString& name) {
        click(QStringLiteral("logsMenuButton"));
        QQuickItem* item = nullptr;
        ASSERT_TRUE(test::waitUntil([&] {
            item = findMenuItem(name);
            return item && item->isVisible() && item->width() > 0;
        })) << name.toStdString();
        const QPointF center = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, center.toPoint());
        settle();
    }
    QQuickItem* findMenuItem(const QString& name) const {
        // An open menu shows its items in the window's overlay.
        return test::findItem(view->contentItem(), name, true);
    }
    QString emptyText() const {
        QQuickItem* message = find(QStringLiteral("logsEmptyMessage"));
        return message && message->isVisible() ? message->property("text").toString() : QString();
    }

    test::TestEnvironment env;
    std::shared_ptr<TempPlatformInfo> platform;
    std::shared_ptr<RecordingRevealer> revealer;
    std::shared_ptr<RootNavigation> navigation;
    std::unique_ptr<QQuickView> view;
    QDateTime now{QDate(2026, 12, 14), QTime(14, 3, 27)};
    int asyncErrors = 0;
};

TEST_F(LogsTest, LiveEntriesArriveInOneRebuildAndOneJump) {
    buffer().session(QStringLiteral("app start"));
    LogsViewModel model;
    QSignalSpy rebuilt(&model, &LogsViewModel::viewChanged);
    EXPECT_TRUE(model.takeJump() == false);
    for (int i = 0; i < 500; ++i) buffer().record(Level::info, QStringLiteral("line %1").arg(i));
    EXPECT_EQ(model.count(), 1) << "rebuilds wait for the next turn of the event loop";
    settle();
    EXPECT_EQ(model.count(), 501);
    EXPECT_EQ(rebuilt.count(), 1);
    EXPECT_TRUE(model.jumpPending());
    EXPECT_TRUE(model.takeJump());
    EXPECT_FALSE(model.takeJump()) << "one jump per request";

    // With follow off, entries still arrive but no jump is scheduled.
    model.userScrollStarted();
    buffer().record(Level::info, QStringLiteral("more"));
    settle();
    EXPECT_EQ(model.count(), buffer().length());
    EXPECT_TRUE(messages(model).contains("more"));
    EXPECT_FALSE(model.jumpPending());
}

TEST_F(LogsTest, EvictedAndAppendedEntriesMoveRowsWithoutAReset) {
    for (int i = 0; i < AppLogBuffer::maxEntries; ++i) {
        buffer().record(Level::info, QStringLiteral("e%1").arg(i));
    }
    LogsViewModel model;
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    buffer().record(Level::info, QStringLiteral("a"));
    buffer().record(Level::info, QStringLiteral("b"));
    settle();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(2).toInt(), 1) << "rows 0..1 left";
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.count(), AppLogBuffer::maxEntries);
    EXPECT_EQ(model.data(model.index(0), LogsViewModel::MessageRole).toString(), "e2");
    EXPECT_EQ(model.data(model.index(model.count() - 1), LogsViewModel::MessageRole).toString(),
              "b");

    // A clear followed by new entries replaces the rows.
    buffer().clear();
    buffer().record(Level::info, QStringLiteral("fresh"));
    settle();
    EXPECT_EQ(messages(model), QStringList{"fresh"});
}

TEST_F(LogsTest, PauseFreezesTheListAndItsCountsUntilResume) {
    buffer().record(Level::info, QStringLiteral("before"));
    buffer().record(Level::debug, QStringLiteral("hidden"));
    LogsViewModel model;
    EXPECT_EQ(model.sourceCount(), 2);
    model.pause();
    buffer().record(Level::info, QStringLiteral("during"));
    settle();
    EXPECT_EQ(messages(model), QStringList{"before"});
    EXPECT_EQ(model.sourceCount(), 2) << "counts the frozen copy, not the buffer";
    // Filters still apply to the frozen copy.
    model.toggleLevel(int(Level::info));
    EXPECT_EQ(model.count(), 0);
    EXPECT_EQ(model.sourceCount(), 2);
    model.toggleLevel(int(Level::info));

    model.userScrollStarted();
    ASSERT_FALSE(model.follow());
    model.resume();
    EXPECT_EQ(messages(model), (QStringList{"before", "during"}));
    EXPECT_TRUE(model.follow());
    EXPECT_TRUE(model.jumpPending()) << "resume goes to the newest entry";
}

TEST_F(LogsTest, FollowResumesOnlyWithin24UnitsOfTheEnd) {
    LogsViewModel model;
    model.userScrollStarted();
    EXPECT_FALSE(model.follow());
    struct Case {
        double position;
        double end;
        bool follow;
    } cases[] = {{1000, 1000, true},
                 {976, 1000, true},
                 {975.5, 1000, false},
                 {0, 1000, false},
                 {0, -20, true}};
    for (const Case& c : cases) {
        model.scrollEnded(c.position, c.end);
        EXPECT_EQ(model.follow(), c.follow) << c.position << " of " << c.end;
    }
}

TEST_F(LogsTest, ExportHasTheHeaderAndOnlyTheShownEntries) {
    buffer().session(QStringLiteral("app start"));
    buffer().record(Level::info, QStringLiteral("[Tunnel] Disconnecting tunnel"));
    buffer().record(Level::warning, QStringLiteral("careful"));
    LogsViewModel model;
    model.pause();
    buffer().record(Level::error, QStringLiteral("after the pause"));
    model.toggleLevel(int(Level::warning));
    settle();

    const QString text = test::runTask(model.exportText());
    QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 7) << text.toStdString();
    EXPECT_EQ(lines[0], "Kestova VPS 5.5.5+203");
    EXPECT_TRUE(lines[1].startsWith("Xray core ")) << lines[1].toStdString();
    EXPECT_GT(lines[1].size(), QStringLiteral("Xray core ").size());
    EXPECT_EQ(lines[2], "testos 1");
    EXPECT_EQ(lines[3], "---");
    EXPECT_EQ(lines[4], QStringLiteral("14:03:27  —— app start ——"));
    EXPECT_EQ(lines[5], QStringLiteral("14:03:27  INFO    connection Disconnecting tunnel"));
    EXPECT_EQ(lines[6], "") << "every line ends with a line feed";

    platform->failing = true;
    EXPECT_TRUE(test::runTask(model.exportText()).startsWith("Kestova VPS\nXray core "));
}

TEST_F(LogsTest, ShareWritesTheExportAndHandsTheFileToTheDesktop) {
    buffer().record(Level::info, QStringLiteral("shared line"));
    const QString path = QDir(env.dir.path()).filePath("kestova-logs.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(100000, 'x'));
    }
    LogsViewModel model;
    test::runTask(model.shareTask());
    EXPECT_EQ(revealer->revealed, QStringList{path});
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(written.readAll());
    EXPECT_TRUE(content.startsWith("Kestova VPS 5.5.5+203\n"));
    EXPECT_TRUE(content.endsWith("INFO    app        shared line\n")) << "earlier file replaced";

    // A folder that cannot be written: the failure goes to the async error handler and
    // nothing is handed to the desktop.
    platform->tempDir = QDir(env.dir.path()).filePath("missing/and/unwritable");
    revealer->revealed.clear();
    model.share();
    EXPECT_TRUE(test::waitUntil([this] { return asyncErrors == 1; }));
    EXPECT_TRUE(revealer->revealed.isEmpty());
}

TEST_F(LogsTest, SelectionAcrossRowsCopiesWholeMiddleRowsAndCutsTheEnds) {
    buffer().record(Level::info, QStringLiteral("first message"));
    buffer().session(QStringLiteral("connect Oslo"));
    buffer().record(Level::error, QStringLiteral("last message"));
    LogsViewModel model;
    EXPECT_EQ(
        model.selectedText(0, 6, 2, 4),
        QStringLiteral("message\n14:03:27  —— connect Oslo ——\n14:03:27  ERROR   app        last"));
    EXPECT_EQ(model.selectedText(2, 4, 0, 6), model.selectedText(0, 6, 2, 4)) << "either direction";
    EXPECT_EQ(model.selectedText(1, 0, 1, 7), QStringLiteral("connect"));
    EXPECT_EQ(model.selectedText(0, 0, 0, 1000), QStringLiteral("first message"));
}

// ---- Through the screen --------------------------------------------------------------------

TEST_F(LogsTest, ChipsFilterTheListAndTheEmptyMessageCountsHiddenEntries) {
    buffer().record(Level::info, QStringLiteral("one"));
    buffer().record(Level::warning, QStringLiteral("two"));
    QQuickItem* page = openPage();
    ASSERT_NE(page, nullptr);
    LogsViewModel* model = pageModel(page);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->count(), 2) << "no entry is hidden by the initial filters";

    click(QStringLiteral("logsLevelChip_INFO"));
    EXPECT_EQ(messages(*model), QStringList{"two"});
    click(QStringLiteral("logsLevelChip_WARNING"));
    EXPECT_EQ(model->count(), 0);
    EXPECT_EQ(emptyText(), S::logsFilteredOut(2));

    // A marker shows whatever the levels say.
    buffer().session(QStringLiteral("disconnect requested"));
    settle();
    EXPECT_EQ(messages(*model), QStringList{"disconnect requested"});
    EXPECT_EQ(emptyText(), QString());

    click(QStringLiteral("logsSourceChip_app"));
    click(QStringLiteral("logsLevelChip_INFO"));
    EXPECT_EQ(messages(*model), QStringList{"disconnect requested"}) << "app source is off";
    EXPECT_EQ(model->filterGeneration(), 4);
}

TEST_F(LogsTest, PauseButtonShowsTheStripAndHoldsTheList) {
    buffer().record(Level::info, QStringLiteral("kept"));
    QQuickItem* page = openPage();
    ASSERT_NE(page, nullptr);
    LogsViewModel* model = pageModel(page);
    EXPECT_FALSE(find(QStringLiteral("logsPausedStrip"))->isVisible());
    click(QStringLiteral("logsPauseButton"));
    EXPECT_TRUE(model->paused());
    EXPECT_TRUE(find(QStringLiteral("logsPausedStrip"))->isVisible());
    EXPECT_EQ(find(QStringLiteral("logsPauseButton"))->property("tip").toString(),
              S::logsResumeStream());
    buffer().record(Level::info, QStringLiteral("piling up"));
    settle();
    EXPECT_EQ(messages(*model), QStringList{"kept"});

    // Copy while paused exports the frozen entries only.
    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    chooseMenuItem(QStringLiteral("logsMenuCopy"));
    ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 1; }));
    EXPECT_EQ(snacks.at(0).at(0).toString(), S::logsCopied());
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.endsWith("app        kept\n")) << copied.toStdString();
    EXPECT_FALSE(copied.contains("piling up"));

    click(QStringLiteral("logsPauseButton"));
    EXPECT_FALSE(model->paused());
    EXPECT_FALSE(find(QStringLiteral("logsPausedStrip"))->isVisible());
    EXPECT_EQ(messages(*model), (QStringList{"kept", "piling up"}));
}

TEST_F(LogsTest, ShareIntoAFolderThatCannotBeWrittenSaysSoAndKeepsTheScreen) {
    buffer().record(Level::info, QStringLiteral("kept"));
    QDir(env.dir.path()).mkpath("read-only");
    const QString withoutWriteRight = QDir(env.dir.path()).filePath("read-only");
    QFile::setPermissions(withoutWriteRight, QFile::ReadOwner | QFile::ExeOwner);
    // An administrator writes through permissions (tests run as root in CI): for them the
    // read-only folder is one of the kernel's process file system, which takes no new files
    // from anyone.
    const bool permissionsHold = !QFile(withoutWriteRight + "/probe").open(QIODevice::WriteOnly);
    const QString readOnly = permissionsHold ? withoutWriteRight : QStringLiteral("/proc/self");
    QFile blocker(QDir(env.dir.path()).filePath("a-file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    struct Case {
        const char* name;
        QString folder;
    } cases[] = {
        {"read-only folder", readOnly},
        {"folder below a file", blocker.fileName() + "/tmp"},
    };
    QQuickItem* page = openPage();
    ASSERT_NE(page, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform->tempDir = c.folder;
        const int errorsBefore = asyncErrors;
        QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
        chooseMenuItem(QStringLiteral("logsMenuShare"));
        ASSERT_TRUE(test::waitUntil([&] { return asyncErrors == errorsBefore + 1; }));
        ASSERT_EQ(snacks.count(), 1);
        EXPECT_EQ(snacks.at(0).at(0).toString(), S::logsShareFailed());
        EXPECT_TRUE(revealer->revealed.isEmpty());
        EXPECT_FALSE(QFile::exists(QDir(c.folder).filePath("kestova-logs.txt")));
    }
    QFile::setPermissions(withoutWriteRight,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The screen goes on: the list still shows the log and copy still works.
    EXPECT_EQ(messages(*pageModel(page)), QStringList{"kept"});
    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    chooseMenuItem(QStringLiteral("logsMenuCopy"));
    ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 1; }));
    EXPECT_EQ(snacks.at(0).at(0).toString(), S::logsCopied());
}

TEST_F(LogsTest, ARowLaysOutTheStartOfAVeryLongMessageAndCopyKeepsItWhole) {
    const QString longText = QString(6000, u'a') + u'\n' + QString(6000, u'b');
    buffer().record(Level::info, longText);
    buffer().record(Level::info, QStringLiteral("short"));
    ASSERT_NE(openPage(), nullptr);
    QStringList shown;
    QList<QQuickItem*> queue{find(QStringLiteral("logsList"))};
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.takeFirst();
        if (item->objectName() == "logRowText" && item->isVisible())
            shown.append(item->property("text").toString());
        queue.append(item->childItems());
    }
    ASSERT_EQ(shown.size(), 2);
    std::sort(shown.begin(), shown.end(),
              [](const QString& a, const QString& b) { return a.size() < b.size(); });
    EXPECT_EQ(shown[0], "short");
    EXPECT_LT(shown[1].size(), 2100);
    EXPECT_TRUE(longText.startsWith(shown[1].chopped(1))) << "the start, then a mark";

    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    chooseMenuItem(QStringLiteral("logsMenuCopy"));
    ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 1; }));
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_TRUE(copied.contains(QString(6000, u'a')) && copied.contains(QString(6000, u'b')));
}

TEST_F(LogsTest, ClearEmptiesTheListClearsTheJournalAndSaysSo) {
    int journalClears = 0;
    buffer().setNativeJournalClearer([&]() -> QCoro::Task<> {
        ++journalClears;
        co_return;
    });
    buffer().record(Level::info, QStringLiteral("old"));
    QQuickItem* page = openPage();
    ASSERT_NE(page, nullptr);
    QSignalSpy snacks(navigation.get(), &RootNavigation::snackRequested);
    chooseMenuItem(QStringLiteral("logsMenuClear"));
    ASSERT_TRUE(test::waitUntil([&] { return snacks.count() == 1; }));
    EXPECT_EQ(snacks.at(0).at(0).toString(), S::logsBufferCleared());
    EXPECT_EQ(journalClears, 1);
    EXPECT_EQ(buffer().length(), 0);
    EXPECT_EQ(pageModel(page)->count(), 0);
    EXPECT_EQ(emptyText(), S::logsEmpty());
}

TEST_F(LogsTest, ScrollingUpStopsFollowingAndTheButtonGoesBackToTheEnd) {
    for (int i = 0; i < 300; ++i) buffer().record(Level::info, QStringLiteral("row %1").arg(i));
    QQuickItem* page = openPage();
    ASSERT_NE(page, nullptr);
    LogsViewModel* model = pageModel(page);
    auto* list = find(QStringLiteral("logsList"));
    ASSERT_NE(list, nullptr);
    auto atEnd = [&] { return list->property("atYEnd").toBool(); };
    EXPECT_TRUE(test::waitUntil(atEnd)) << "opens at the newest entry";
    EXPECT_FALSE(find(QStringLiteral("logsScrollToBottomButton"))->isVisible());

    // The wheel moves the list up: following stops.
    const QPoint inside = list->mapToScene(QPointF(100, 100)).toPoint();
    for (int i = 0; i < 5; ++i) {
        QWheelEvent wheel(inside, view->mapToGlobal(inside), QPoint(), QPoint(0, 720), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(view.get(), &wheel);
    }
    ASSERT_TRUE(test::waitUntil([&] { return !model->follow(); }));
    EXPECT_TRUE(test::waitUntil([&] { return !list->property("moving").toBool(); }));
    settle();
    EXPECT_FALSE(model->follow()) << "the movement ended far from the end";
    EXPECT_TRUE(find(QStringLiteral("logsScrollToBottomButton"))->isVisible());

    // New entries do not move the list while not following.
    const double position = list->property("contentY").toDouble();
    buffer().record(Level::info, QStringLiteral("late"));
    settle();
    EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), position);

    click(QStringLiteral("logsScrollToBottomButton"));
    EXPECT_TRUE(model->follow());
    EXPECT_TRUE(test::waitUntil(atEnd));
    EXPECT_FALSE(find(QStringLiteral("logsScrollToBottomButton"))->isVisible());

    // Following again: a burst of entries ends at the newest one.
    for (int i = 0; i < 200; ++i) buffer().record(Level::info, QStringLiteral("burst %1").arg(i));
    EXPECT_TRUE(test::waitUntil([&] { return model->count() == 501 && atEnd(); }))
        << model->count() << " rows, at " << list->property("contentY").toDouble() << " of "
        << list->property("contentHeight").toDouble() << ", follow " << model->follow();
}

}  // namespace
}  // namespace kestova
