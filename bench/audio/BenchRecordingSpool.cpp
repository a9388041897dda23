// What keeping the recording on disk costs the audio thread: the time of each append of a
// 10 ms chunk to the sample store, as the capture engine makes them, with and without a
// spool draining the same store to a file. The writer shares only the store's lock with
// the audio thread, so any delay it causes shows up in the slowest appends.
#include "audio/RecordingSpool.h"
#include "audio/SampleStore.h"
#include "benchsupport/BenchRunner.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t chunkSamples = 160; // 10 ms at 16 kHz
constexpr int warmUpChunks = 100;
constexpr int timedChunks = 1000;

std::vector<float> chunk(std::size_t index)
{
    std::vector<float> samples(chunkSamples);
    for (std::size_t i = 0; i < chunkSamples; ++i) {
        const double t = static_cast<double>(index * chunkSamples + i) / 16000.0;
        samples[i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 220 * t));
    }
    return samples;
}

double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// state.range(0): microseconds between chunks (10000 is the microphone's pace);
// state.range(1): whether a spool drains the store meanwhile.
void appendWhileSpooling(benchmark::State& state)
{
    const auto pace = std::chrono::microseconds(state.range(0));
    const bool spooling = state.range(1) != 0;
    // On the disk the app writes to, not a tmpfs.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("spool-bench-XXXXXX")));
    std::vector<std::vector<float>> chunks;
    for (int i = 0; i < warmUpChunks + timedChunks; ++i)
        chunks.push_back(chunk(static_cast<std::size_t>(i)));

    std::vector<double> micros;
    std::optional<QString> failure;
    for (auto _ : state) {
        auto store = std::make_shared<SampleStore>();
        store->reset(true);
        std::optional<RecordingSpool> spool;
        if (spooling)
            spool.emplace(store, dir.filePath(QStringLiteral("bench.wav")));
        micros.clear();
        double total = 0;
        auto next = Clock::now();
        for (int i = 0; i < warmUpChunks + timedChunks; ++i) {
            std::this_thread::sleep_until(next);
            next += pace;
            const auto start = Clock::now();
            store->append(chunks[static_cast<std::size_t>(i)], 0.4F);
            const std::chrono::duration<double, std::micro> took = Clock::now() - start;
            if (i >= warmUpChunks) {
                micros.push_back(took.count());
                total += took.count();
            }
        }
        state.SetIterationTime(total / 1e6);
        if (spool)
            failure = spool->finish();
    }
    if (failure) {
        state.SkipWithError(failure->toStdString().c_str());
        return;
    }
    state.counters["mean_us"]
        = std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    state.counters["appends"] = static_cast<double>(micros.size());
}
BENCHMARK(appendWhileSpooling)
    ->ArgNames({"pace_us", "spool"})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The longest the writer keeps the audio thread out: one wake's copy of the samples that
// came in since the last, 200 ms at the microphone's pace, out of a long recording.
void copyOfOneWake(benchmark::State& state)
{
    SampleStore store;
    for (int i = 0; i < 100 * 600; ++i)
        store.append(chunk(static_cast<std::size_t>(i % 100)), 0.4F);
    const std::size_t from = store.count() - 20 * chunkSamples;
    for (auto _ : state)
        benchmark::DoNotOptimize(store.copy(from));
}
BENCHMARK(copyOfOneWake)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("threads", "audio thread + spool writer");
    return runBenchmarks(argc, argv);
}
