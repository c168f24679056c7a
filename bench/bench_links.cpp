/*
 * Times how fast single share links become core profiles or canonical links, and how mapping a
 * whole subscription scales with its length. Each timed loop hands its result to DoNotOptimize so
 * the work is not dropped. The link lists are built before the loops start, so only the mapping is
 * measured.
 */
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStringList>

#include "data/config_link.h"
#include "data/mappers/server_mapper.h"
#include "links/xray_profile.h"

namespace {

// The fragment carries percent escapes (%3A, %26), so parsing the name is part of the measured
// work.
const QString vlessReality = QStringLiteral(
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@de1.example.com:443?type=tcp&security=reality"
    "&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2&sni=www.microsoft.com"
    "&fp=chrome&flow=xtls-rprx-vision#de%3AFrankfurt%26Streaming");

// {"v":"2","ps":"nl:Amsterdam","add":"nl1.example.com","port":"443","id":"…","aid":"0",
//  "net":"ws","type":"none","host":"cdn.example.com","path":"/ws?ed=2048","tls":"tls",
//  "sni":"cdn.example.com","fp":"chrome"}
const QString vmessWsTls = QStringLiteral(
    "vmess://eyJ2IjoiMiIsInBzIjoibmw6QW1zdGVyZGFtIiwiYWRkIjoibmwxLmV4YW1wbGUuY29tIiwicG9ydCI6IjQ0"
    "MyIsImlkIjoiYjgzMTM4MWQtNjMyNC00ZDUzLWFkNGYtOGNkYTQ4YjMwODExIiwiYWlkIjoiMCIsIm5ldCI6IndzIiwi"
    "dHlwZSI6Im5vbmUiLCJob3N0IjoiY2RuLmV4YW1wbGUuY29tIiwicGF0aCI6Ii93cz9lZD0yMDQ4IiwidGxzIjoidGxz"
    "Iiwic25pIjoiY2RuLmV4YW1wbGUuY29tIiwiZnAiOiJjaHJvbWUifQ==");

void BM_ProfileVlessReality(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestova::XrayProfile::fromLink(vlessReality));
}
BENCHMARK(BM_ProfileVlessReality)->Unit(benchmark::kMicrosecond);

void BM_ProfileVmessWsTls(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kestova::XrayProfile::fromLink(vmessWsTls));
}
BENCHMARK(BM_ProfileVmessWsTls)->Unit(benchmark::kMicrosecond);

void BM_ConfigLinkCanonical(benchmark::State& state) {
    for (auto _ : state) {
        // The result of parse is dereferenced without a check, so this assumes vlessReality
        // parses; the figure covers both the parse and the rebuild of the raw link.
        const auto link = kestova::ConfigLink::parse(vlessReality);
        benchmark::DoNotOptimize(link->toRawLink());
    }
}
BENCHMARK(BM_ConfigLinkCanonical)->Unit(benchmark::kMicrosecond);

// One server link of the given kind (0 vless, 1 trojan, 2 shadowsocks, 3 vmess) in the shape
// seen in the wild, distinct for each i.
QString serverLink(int kind, int i) {
    // The host and the name both carry i, so no two entries of a list are equal.
    const QString host = "srv" + QString::number(i) + ".example.com";
    const QString n = QString::number(i);
    // Kinds 0 to 2 have their own case; 3, or any other value, falls to default and gives vmess.
    switch (kind) {
        case 0:
            return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host +
                   ":443?type=tcp&security=reality&pbk=KEY&sid=ab&sni=www.microsoft.com"
                   "&fp=chrome&flow=xtls-rprx-vision#de%3AFrankfurt%20" +
                   n + "%26Streaming";
        case 1:
            return "trojan://secret@" + host + ":443?type=ws&path=%2Fws#nl:Amsterdam " + n;
        case 2:
            return "ss://YWVzLTI1Ni1nY206cGFzcw@" + host + ":8388#Server " + n;
        default:
            // The JSON is built with the host in "add" and then base64-encoded, as vmess links
            // carry it.
            return QStringLiteral("vmess://") +
                   QString::fromLatin1(
                       (R"({"v":"2","ps":"us:New York","add":")" + host +
                        R"(","port":"443","id":"uuid","net":"ws","path":"/vm","tls":"tls"})")
                           .toUtf8()
                           .toBase64());
    }
}

// A subscription of distinct servers, the four kinds in turn.
QStringList subscription(int count) {
    QStringList links;
    links.reserve(count);
    // i % 4 takes the kinds in turn: for count 10, indices 0, 4 and 8 are vless, 1, 5 and 9
    // trojan, 2 and 6 shadowsocks, 3 and 7 vmess.
    for (int i = 0; i < count; ++i) links << serverLink(i % 4, i);
    return links;
}

void BM_MapSubscription(benchmark::State& state) {
    const QStringList links = subscription(int(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestova::ServerMapper::fromSubscription(links));
    }
    state.SetComplexityN(state.range(0));
}
// Multiplier 4 from 625 gives sizes 625, 2500 and 10000, and oN fits the times to linear growth.
BENCHMARK(BM_MapSubscription)
    ->RangeMultiplier(4)
    ->Range(625, 10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// 10,000 links of one kind, so that no kind hides a slow path behind the mix.
void BM_MapSubscriptionOfKind(benchmark::State& state) {
    const int kind = int(state.range(0));
    QStringList links;
    links.reserve(10000);
    for (int i = 0; i < 10000; ++i) links << serverLink(kind, i);
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestova::ServerMapper::fromSubscription(links));
    }
    // DenseRange(0, 3) keeps kind a valid index into names.
    static const char* const names[] = {"vless", "trojan", "shadowsocks", "vmess"};
    state.SetLabel(names[kind]);
}
BENCHMARK(BM_MapSubscriptionOfKind)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
