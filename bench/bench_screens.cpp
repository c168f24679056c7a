// The screens under load, rendered on the platform the program runs on (scripts/bench.sh uses
// "offscreen"): the chooser's first frame with a large catalog, the logs screen's filter toggle
// over long entries, and memory while entries stream into the open logs screen.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "blocs/ping/server_ping_cubit.h"
#include "blocs/server_selection/server_selection_bloc.h"
#include "blocs/vpn/vpn_bloc.h"
#include "core/di/service_registry.h"
#include "core/log/app_log_buffer.h"
#include "core/navigation/root_navigation.h"
#include "presentation/pages/logs_view_model.h"
#include "support/catalog_fixture.h"
#include "support/module_view.h"
#include "support/quick_find.h"
#include "support/run_task.h"
#include "support/selection_world.h"

using namespace kestova;
using namespace std::chrono_literals;

namespace {

// Counts swapped frames and keeps the longest gap between two of them.
class FrameClock {
public:
    explicit FrameClock(QQuickWindow* window) {
        m_timer.start();
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [this] {
            const qint64 now = m_timer.nsecsElapsed();
            if (m_last >= 0) m_longest = std::max(m_longest, now - m_last);
            m_last = now;
            ++m_frames;
        });
    }
    // Waits for the next frame; the time since `since` (in nanoseconds of this clock).
    qint64 nextFrameAfter(qint64 since) {
        const int before = m_frames;
        QElapsedTimer limit;
        limit.start();
        while (m_frames == before && limit.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return m_last - since;
    }
    qint64 now() const { return m_timer.nsecsElapsed(); }
    void resetLongest() {
        m_longest = 0;
        m_last = -1;
    }
    double longestMs() const { return double(m_longest) / 1e6; }

private:
    QElapsedTimer m_timer;
    qint64 m_last = -1;
    qint64 m_longest = 0;
    int m_frames = 0;
};

void tap(QQuickView& view, QQuickItem* item) {
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&view, Qt::LeftButton, {}, centre.toPoint());
}

// A window with a stack whose first page opens `page` when tapped.
std::unique_ptr<QQuickView> stackWith(const QString& page) {
    auto view = test::moduleView(QSize(480, 820));
    QQmlComponent host(view->engine());
    host.setData(QStringLiteral("import QtQuick\nimport QtQuick.Controls\n"
                                "StackView { objectName: 'stack'; width: 480; height: 820;"
                                " initialItem: MouseArea { objectName: 'opener';"
                                " onClicked: StackView.view.push(Qt.resolvedUrl('%1'), {},"
                                " StackView.Immediate) } }")
                     .arg(page)
                     .toUtf8(),
                 QUrl(QStringLiteral("qrc:/Kestova/presentation/pages/host.qml")));
    auto* stack = qobject_cast<QQuickItem*>(host.create());
    if (!stack) {
        qFatal("%s", qPrintable(host.errorString()));
    }
    stack->setParent(view->contentItem());
    stack->setParentItem(view->contentItem());
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get())) qFatal("the window did not show");
    return view;
}

// CPU time this process has used (every thread: pictures decode on a loader thread), in
// nanoseconds; steadier than wall-clock time on a shared machine.
qint64 processCpuNs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ns = [](const timeval& t) {
        return qint64(t.tv_sec) * 1000000000 + t.tv_usec * 1000;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

// Resident memory of this process in kilobytes.
long residentKb() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

// A message of about `length` characters in lines of 80.
QString longMessage(int seed, int length) {
    QString text;
    text.reserve(length + 100);
    while (text.size() < length) {
        text += QStringLiteral("entry %1: the core wrote a long report line, ").arg(seed);
        if (text.size() % 80 < 40) text += u'\n';
    }
    text.truncate(length);
    return text;
}

}  // namespace

// The chooser with 1,000 servers in 20 groups: from the tap that opens it to its first frame.
static void BM_ChooserFirstFrame(benchmark::State& state) {
    test::SelectionWorld world;
    ServiceRegistry::instance().registerSingleton<ServerPingCubit>(
        std::make_shared<ServerPingCubit>([](QString) -> QCoro::Task<int> { co_return 42; }));
    QStringList links;
    for (int i = 0; i < 1000; ++i)
        links.append(test::vless(QStringLiteral("s%1.example").arg(i),
                                 QStringLiteral("de: Server %1&Group %2").arg(i).arg(i % 20)));
    if (!world.setCatalog(links, 20s)) qFatal("the catalog did not load");

    double cpuMs = 0;
    for (auto _ : state) {
        auto view = stackWith(QStringLiteral("ChooseServerPage.qml"));
        FrameClock clock(view.get());
        clock.nextFrameAfter(clock.now());
        QQuickItem* opener = test::findItem(view->contentItem(), QStringLiteral("opener"), true);
        const qint64 start = clock.now();
        const qint64 cpuStart = processCpuNs();
        tap(*view, opener);
        const double firstFrame = double(clock.nextFrameAfter(start)) / 1e9;
        cpuMs += double(processCpuNs() - cpuStart) / 1e6;
        state.SetIterationTime(firstFrame);
        // Then a fling through the list: the longest frame while it scrolls.
        auto* list = test::findItem(view->contentItem(), QStringLiteral("serverList"), true);
        clock.resetLongest();
        for (int step = 0; step < 60 && list; ++step) {
            list->setProperty("contentY", list->property("contentY").toDouble() + 400);
            clock.nextFrameAfter(clock.now());
        }
        state.counters["scroll_longest_frame_ms"] = clock.longestMs();
    }
    state.counters["first_frame_cpu_ms"] =
        benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ChooserFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

namespace {

// The logs screen opened over `entries`, following the live log.
struct LogsScreen {
    std::unique_ptr<QQuickView> view = stackWith(QStringLiteral("LogsPage.qml"));
    FrameClock clock{view.get()};

    LogsScreen() {
        tap(*view, test::findItem(view->contentItem(), QStringLiteral("opener"), true));
        clock.nextFrameAfter(clock.now());
    }
    QQuickItem* find(const char* name) const {
        return test::findItem(view->contentItem(), QString::fromLatin1(name), true);
    }
};

void fillLog(int entries, int length) {
    AppLogBuffer& log = AppLogBuffer::instance();
    log.clear();
    const AppLogLevel levels[] = {AppLogLevel::error, AppLogLevel::warning, AppLogLevel::info};
    for (int i = 0; i < entries; ++i)
        log.add({QDateTime::currentDateTime(), levels[i % 3], AppLogSource::connection,
                 longMessage(i, length)});
}

}  // namespace

// 2,000 entries of 10,000 characters with line breaks: a tap on a level chip until the frame
// that shows the filtered list, and the longest of those.
static void BM_LogsFilterToggle(benchmark::State& state) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().registerSingleton<RootNavigation>(
        std::make_shared<RootNavigation>());
    fillLog(AppLogBuffer::maxEntries, 10000);
    LogsScreen screen;
    double longest = 0;
    for (auto _ : state) {
        QQuickItem* chip = screen.find("logsLevelChip_INFO");
        const qint64 start = screen.clock.now();
        tap(*screen.view, chip);
        const double seconds = double(screen.clock.nextFrameAfter(start)) / 1e9;
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["longest_toggle_ms"] = longest * 1000;
    AppLogBuffer::instance().clear();
    ServiceRegistry::instance().reset();
}
BENCHMARK(BM_LogsFilterToggle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// Entries arriving at 1,000 a second (16 a frame) while the screen follows, for a minute's
// worth: resident memory growth once the buffer is full, and the longest frame.
static void BM_LogsStreamMemory(benchmark::State& state) {
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().registerSingleton<RootNavigation>(
        std::make_shared<RootNavigation>());
    const int length = int(state.range(0));
    fillLog(AppLogBuffer::maxEntries, length);
    LogsScreen screen;
    int serial = 0;
    const auto stream = [&](int entries) {
        for (int sent = 0; sent < entries; sent += 16) {
            for (int i = 0; i < 16; ++i)
                AppLogBuffer::instance().record(AppLogLevel::info, longMessage(serial++, length));
            screen.clock.nextFrameAfter(screen.clock.now());
        }
    };
    for (auto _ : state) {
        stream(10000);  // the first 10 s: caches and pools fill up
        const long settled = residentKb();
        screen.clock.resetLongest();
        stream(60000);
        state.counters["rss_growth_kb"] = double(residentKb() - settled);
        state.counters["rss_kb"] = double(residentKb());
        state.counters["longest_frame_ms"] = screen.clock.longestMs();
    }
    AppLogBuffer::instance().clear();
    ServiceRegistry::instance().reset();
}
BENCHMARK(BM_LogsStreamMemory)->Arg(200)->Iterations(1)->Unit(benchmark::kSecond);
