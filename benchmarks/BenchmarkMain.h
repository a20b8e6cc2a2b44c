#pragma once
// What every benchmark program's main() ends with, and the whole main() of those that need
// nothing but a Qt application.

#include "BenchmarkOptions.h"

#include <benchmark/benchmark.h>

// Runs the benchmarks registered so far, with the command line BenchmarkMode left.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// main() of a benchmark that takes `--short` and runs inside an `Application` (QCoreApplication,
// QGuiApplication, ...).
template <class Application>
int benchmarkMain(int argc, char** argv)
{
    BenchmarkMode mode(argc, argv);
    Application app(argc, argv);
    return runBenchmarks(argc, argv);
}
