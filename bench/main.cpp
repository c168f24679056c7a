#include <benchmark/benchmark.h>

#include <QCoreApplication>

// The main of every benchmark program: the measured code needs a Qt application and its loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
