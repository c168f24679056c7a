#include <benchmark/benchmark.h>

#include <QCoreApplication>
#ifdef KESTOVA_BENCH_GUI
#include <QGuiApplication>
#endif

// The main of every benchmark program: the measured code needs a Qt application and its loop.
int main(int argc, char** argv) {
#ifdef KESTOVA_BENCH_GUI
    QGuiApplication app(argc, argv);  // the screen benchmarks render
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
