// Peak resident memory of reading a subscription body, for hostile bodies within the 16 MiB
// download limit and for the largest list the client accepts. Goal: under 200 MiB for the whole
// process, whatever the body.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QUrl>

#include <malloc.h>

#include "data/mappers/server_mapper.h"
#include "data/repositories/subscription_repository.h"

using namespace kestova;

namespace {

constexpr qsizetype kLimit = 16 * 1024 * 1024;  // the client's download limit

qint64 statusKiB(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// Starts a new peak: the kernel sets the high-water mark back to what is resident now.
void resetPeak() {
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

QByteArray filledTo(QByteArray head, const QByteArray& unit, const QByteArray& tail) {
    head.reserve(kLimit);
    while (head.size() + unit.size() + tail.size() <= kLimit) head += unit;
    return head + tail;
}

QByteArray body(int kind) {
    const QByteArray vendorHead = R"({"expires_at":"2099-01-01T00:00:00Z","servers":[)";
    switch (kind) {
        case 0:  // nested arrays
            return filledTo(vendorHead, "[", "");
        case 1:  // "{},{},…"
            return filledTo(vendorHead + "{}", ",{}", "]}");
        case 2:  // base64 of short links of a kind the client skips, one per line
            return filledTo({}, "dHVpYzovL3gKdHVpYzovL3gK", "");
        case 3:  // one link as long as the limit allows, its remark filling it
            return filledTo("vless://0b7a1c2e-1111-4222-8333-944455556666@a.example:443#", "a", "");
        default: {  // the largest list accepted: 100,000 vless links, base64
            QByteArray list;
            for (int i = 0; i < 100000; ++i) {
                list += QStringLiteral(
                            "vless://0b7a1c2e-1111-4222-8333-944455556666@s%1.example:443"
                            "?security=tls&type=tcp#de:Server%20%1\n")
                            .arg(i)
                            .toUtf8();
            }
            return list.toBase64();
        }
    }
}

const char* const kNames[] = {"nested arrays", "{},{},...", "base64 of skipped kinds",
                              "one 16 MiB link", "100,000 links (accepted)"};

void BM_SubscriptionBodyPeakMemory(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    const QUrl address(QStringLiteral("https://sub.example/s/token"));
    qint64 peak = 0;
    qint64 before = 0;
    bool accepted = false;
    for (auto _ : state) {
        {
            const QByteArray received = body(kind);
            resetPeak();
            before = statusKiB("VmRSS:");
            // Everything an accepted body then costs: its stored text and the mapped catalog.
            const SubscriptionFetchResult result =
                SubscriptionRepository::parseBody(received, address, false);
            accepted = result.isSuccess();
            if (accepted) {
                const std::string stored = result.subscription->toJson().dump();
                benchmark::DoNotOptimize(ServerMapper::fromSubscription(*result.subscription));
                benchmark::DoNotOptimize(stored.size());
            }
        }
        peak = statusKiB("VmHWM:");
    }
    state.SetLabel(kNames[kind]);
    state.counters["accepted"] = accepted ? 1 : 0;
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["growth_MiB"] = double(peak - before) / 1024.0;
}

}  // namespace

BENCHMARK(BM_SubscriptionBodyPeakMemory)
    ->DenseRange(0, 4)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
