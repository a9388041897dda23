// What the audio side costs: ingesting microphone audio (conversion to 16 kHz mono and the
// peak for the meter), and cutting at quiet points as the live loop and the platform
// recogniser do. Each benchmark warms up before it is timed.
#include "audio/SampleConverter.h"
#include "audio/SampleStore.h"
#include "audio/SpeechChunks.h"
#include "benchsupport/BenchRunner.h"

#include <QAudioFormat>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace {

// Speech-like test audio: a 220 Hz tone in 2.5 s phrases with 300 ms pauses between them.
std::vector<float> phrases(double seconds, int rate = 16000)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const bool pause = std::fmod(t, 2.8) >= 2.5;
        samples[i] = pause ? 0.001F : 0.3F * static_cast<float>(std::sin(2 * std::numbers::pi * 220 * t));
    }
    return samples;
}

// One second of 48 kHz stereo 16-bit audio, in the 4096-frame buffers a device delivers.
std::vector<QByteArray> microphoneSecond()
{
    const std::vector<float> mono = phrases(1.0, 48000);
    std::vector<QByteArray> buffers;
    for (std::size_t start = 0; start < mono.size(); start += 4096) {
        const std::size_t frames = std::min<std::size_t>(4096, mono.size() - start);
        QByteArray buffer(static_cast<qsizetype>(frames * 4), Qt::Uninitialized);
        auto* out = reinterpret_cast<std::int16_t*>(buffer.data());
        for (std::size_t i = 0; i < frames; ++i)
            out[2 * i] = out[2 * i + 1] = static_cast<std::int16_t>(mono[start + i] * 32767);
        buffers.push_back(buffer);
    }
    return buffers;
}

void ingestOneSecond48kStereo(benchmark::State& state)
{
    QAudioFormat format;
    format.setSampleRate(48000);
    format.setChannelCount(2);
    format.setSampleFormat(QAudioFormat::Int16);
    const std::vector<QByteArray> buffers = microphoneSecond();
    SampleConverter converter(format);
    SampleStore store;
    std::size_t produced = 0;
    for (auto _ : state) {
        store.reset(true);
        for (const QByteArray& buffer : buffers) {
            const std::vector<float> chunk = converter.convert(
                std::span<const char>(buffer.constData(), static_cast<std::size_t>(buffer.size())));
            store.append(chunk, SampleConverter::peak(chunk));
        }
        produced = store.count();
        benchmark::DoNotOptimize(store.level());
    }
    state.counters["samples_out"] = static_cast<double>(produced);
}
BENCHMARK(ingestOneSecond48kStereo)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.3);

void liveCutOn20Seconds(benchmark::State& state)
{
    // Speech with no 240 ms pause: the worst case, a full scan and a forced cut.
    std::vector<float> samples = phrases(20);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == 0.001F)
            samples[i] = 0.2F;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(SpeechChunks::liveCut(samples));
}
BENCHMARK(liveCutOn20Seconds)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.3);

void rangesOnTenMinutes(benchmark::State& state)
{
    const std::vector<float> samples = phrases(600);
    std::size_t pieces = 0;
    for (auto _ : state) {
        const auto found = SpeechChunks::ranges(samples);
        pieces = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(rangesOnTenMinutes)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("threads", "1");
    return runBenchmarks(argc, argv);
}
