/*
 * Gathers facts about the machine and Qt into the report's context, then hands argv to Google
 * Benchmark and runs whatever benchmarks the program registered.
 */
#include "benchsupport/BenchRunner.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <string>
#include <thread>

namespace {

std::string cpuFeatures()
{
    std::string features;
    // The separator goes in only once something is already listed, so SSE4.2 and AVX give "sse4.2
    // avx" with no leading space.
    const auto note = [&features](bool present, const char* name) {
        if (present)
            features += std::string(features.empty() ? "" : " ") + name;
    };
    note(__builtin_cpu_supports("sse4.2"), "sse4.2");
    note(__builtin_cpu_supports("avx"), "avx");
    note(__builtin_cpu_supports("avx2"), "avx2");
    note(__builtin_cpu_supports("fma"), "fma");
    note(__builtin_cpu_supports("avx512f"), "avx512f");
    return features;
}

} // namespace

int runBenchmarks(int argc, char** argv)
{
    benchmark::AddCustomContext(
        "hardware threads", std::to_string(std::thread::hardware_concurrency()));
    benchmark::AddCustomContext("cpu features", cpuFeatures());
    benchmark::AddCustomContext("qt", qVersion());
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken out the flags it knows, so a leftover argument ends the run
    // before anything is timed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
