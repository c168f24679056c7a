// Speed of the desktop tunnel engine against the stand-in core and fake service tools.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <algorithm>
#include <chrono>

#include "links/xray_profile.h"
#include "support/engine_sandbox.h"
#include "support/loopback_http_server.h"
#include "support/run_task.h"
#include "tunnel_desktop/child_process.h"
#include "tunnel_desktop/desktop_tunnel.h"
#include "tunnel_desktop/engine_options.h"
#include "tunnel_desktop/link_prober.h"

namespace {

using namespace std::chrono_literals;
using kestova::DesktopTunnel;
using kestova::DesktopTunnelStatus;
using kestova::EngineOptions;
using kestova::EngineTimings;
using kestova::LinkProber;
using kestova::test::EngineSandbox;
using kestova::test::runTask;

const QString link =
    QStringLiteral("vless://0f4c2b1a-7d3e-4c55-9a61-2b8f0e3d4c11@127.0.0.1:443?type=tcp#bench");

// The product's timings with a shorter settling pause, which the figure leaves out anyway.
EngineOptions benchOptions(const EngineSandbox& sandbox) {
    auto options = sandbox.options();
    options.timings = EngineTimings();
    options.timings.serviceSettle = 50ms;
    return options;
}

// The same with short polling pauses: what the engine itself costs, with little time spent
// waiting between checks.
EngineOptions shortPauseOptions(const EngineSandbox& sandbox) {
    auto options = benchOptions(sandbox);
    options.timings.socksPause = 5ms;
    options.timings.servicePoll = 5ms;
    options.timings.probePause = 5ms;
    return options;
}

long residentKiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toLong() * 4;  // pages of 4 KiB
}

// What starting one short-lived program costs on this machine (a fake service tool run to
// completion). A connection starts seven programs (the core and six service tool runs), so this
// sets the floor of the figures below.
void BM_ToolRunBaseline(benchmark::State& state) {
    EngineSandbox sandbox;
    sandbox.installService(1);
    const QString systemctl = kestova::test::fakesDir() + QStringLiteral("/systemctl");
    const QStringList arguments{QStringLiteral("show"), QStringLiteral("--property=ActiveState"),
                                QStringLiteral("kestova-vpn@x.service")};
    for (auto _ : state) {
        const auto result = runTask(kestova::runTool(systemctl, arguments, 10s));
        benchmark::DoNotOptimize(result.exitCode);
    }
}
BENCHMARK(BM_ToolRunBaseline)->Unit(benchmark::kMillisecond)->Iterations(20);

// From connect() to the connected status, less what is not the engine's: the stand-in core's
// own start (coreStartSeconds) and the fixed settling pause after the service start. The
// reported time is that overhead; "core_start_ms" says what was taken off besides the pause.
// Argument 0: the product's polling pauses; 1: short ones. For a median of several runs pass
// --benchmark_repetitions.
void BM_ConnectToConnected(benchmark::State& state) {
    kestova::test::DefaultPortsLock ports;
    EngineSandbox sandbox(kestova::platformServiceControl());
    sandbox.installService(1);
    const auto options = state.range(0) ? shortPauseOptions(sandbox) : benchOptions(sandbox);
    const double coreStart = kestova::test::coreStartSeconds(sandbox);
    if (coreStart < 0) {
        state.SkipWithError("the stand-in core did not start");
        return;
    }
    QElapsedTimer clock;
    qint64 connectedAt = -1;
    DesktopTunnel tunnel([](const QString&) {},
                         [&](const DesktopTunnelStatus& status) {
                             if (status == DesktopTunnelStatus::connectedStatus()) {
                                 connectedAt = clock.nsecsElapsed();
                             }
                         },
                         options);
    const QString profile = kestova::XrayProfile::fromLink(link);
    const double settle = std::chrono::duration<double>(options.timings.serviceSettle).count();

    for (auto _ : state) {
        connectedAt = -1;
        clock.start();
        runTask(tunnel.connect(profile, {}, true, link));
        if (connectedAt < 0) {
            state.SkipWithError("no connected status");
            break;
        }
        state.SetIterationTime(std::max(0.0, double(connectedAt) / 1e9 - settle - coreStart));
        runTask(tunnel.disconnect());
    }
    state.counters["core_start_ms"] = coreStart * 1e3;
}
BENCHMARK(BM_ConnectToConnected)
    ->ArgName("short_pauses")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One probe through the stand-in core to a local HTTPS endpoint, by the engine's prober, less
// what is not the prober's: the stand-in core's own start and the request's delay that the probe
// reports. The reported time is that overhead. Argument as above; for a median of single probes
// pass --benchmark_repetitions.
void BM_ProbeLink(benchmark::State& state) {
    EngineSandbox sandbox;
    kestova::test::LoopbackHttpServer endpoint(true);
    if (!endpoint.start()) {
        state.SkipWithError("no local endpoint");
        return;
    }
    auto options = state.range(0) ? shortPauseOptions(sandbox) : benchOptions(sandbox);
    options.connectivityUrl = endpoint.url(QStringLiteral("/generate_204")).toString();
    options.tlsConfiguration = [](QSslConfiguration& tls) {
        tls.addCaCertificate(kestova::test::testTlsIdentity().ca);
    };
    const double coreStart = kestova::test::coreStartSeconds(sandbox);
    if (coreStart < 0) {
        state.SkipWithError("the stand-in core did not start");
        return;
    }
    LinkProber prober([](const QString&) {}, options);
    runTask(prober.probeLink(link));  // warms up TLS and the network stack

    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const int delay = runTask(prober.probeLink(link));
        if (delay < 0) {
            state.SkipWithError("probe failed");
            break;
        }
        state.SetIterationTime(
            std::max(0.0, double(clock.nsecsElapsed()) / 1e9 - coreStart - delay / 1e3));
    }
    state.counters["core_start_ms"] = coreStart * 1e3;
}
BENCHMARK(BM_ProbeLink)
    ->ArgName("short_pauses")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// "kestova-cli probe" as a whole process, from its start to its exit: process start, the probe
// core, one request through it to a local endpoint (plain HTTP: the program trusts only the
// system's certificates) and the teardown. The product's timings; the median of single runs.
void BM_CliProbe(benchmark::State& state) {
    EngineSandbox sandbox;
    kestova::test::LoopbackHttpServer endpoint;
    if (!endpoint.start()) {
        state.SkipWithError("no local endpoint");
        return;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KESTOVA_RESOURCES_DIR"), sandbox.resourcesDir());
    environment.insert(QStringLiteral("KESTOVA_CONNECTIVITY_URL"),
                       endpoint.url(QStringLiteral("/generate_204")).toString());
    // Runs the program with the event loop turning (the endpoint answers from this process);
    // the elapsed nanoseconds, or -1 when it did not print a delay.
    const auto runOnce = [&]() -> qint64 {
        QProcess process;
        process.setProcessEnvironment(environment);
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KESTOVA_CLI_PATH), {QStringLiteral("probe"), link});
        loop.exec();
        const qint64 elapsed = clock.nsecsElapsed();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        return process.exitCode() == 0 ? elapsed : -1;
    };
    runOnce();  // warms up the file cache

    for (auto _ : state) {
        const qint64 elapsed = runOnce();
        if (elapsed < 0) {
            state.SkipWithError("kestova-cli probe failed");
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}
BENCHMARK(BM_CliProbe)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Resident memory of this process across 100 connect/disconnect cycles, after a warm-up.
void BM_ConnectDisconnectMemory(benchmark::State& state) {
    kestova::test::DefaultPortsLock ports;
    EngineSandbox sandbox(kestova::platformServiceControl());
    sandbox.installService(1);
    auto options = benchOptions(sandbox);
    options.timings.serviceSettle = 0ms;
    options.timings.forceKillPause = 0ms;
    DesktopTunnel tunnel([](const QString&) {}, [](const DesktopTunnelStatus&) {}, options);
    const QString profile = kestova::XrayProfile::fromLink(link);
    const auto cycle = [&] {
        runTask(tunnel.connect(profile, {}, true, link));
        runTask(tunnel.disconnect());
        QCoreApplication::processEvents();  // lets deferred deletions run
    };

    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) cycle();
        const long before = residentKiB();
        for (int i = 0; i < 100; ++i) cycle();
        const long after = residentKiB();
        state.counters["rss_before_KiB"] = double(before);
        state.counters["rss_growth_KiB"] = double(after - before);
    }
}
BENCHMARK(BM_ConnectDisconnectMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
