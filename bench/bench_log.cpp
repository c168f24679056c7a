#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "core/log/app_log_buffer.h"

// Recording into a full buffer: the steady state of a long session.
static void BM_RecordIntoFullBuffer(benchmark::State& state) {
    auto& buffer = kestova::AppLogBuffer::instance();
    for (int i = 0; i < kestova::AppLogBuffer::maxEntries; ++i) {
        buffer.record(kestova::AppLogLevel::info, QStringLiteral("[Tunnel] warm-up"));
    }
    for (auto _ : state) {
        buffer.record(kestova::AppLogLevel::info,
                      QStringLiteral("[Tunnel Desktop] [VPN] sc query state"));
    }
}
BENCHMARK(BM_RecordIntoFullBuffer);
