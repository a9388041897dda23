// Decoding time of WhisperCpp::transcribe for 3 to 30 s of speech, with the encoder window
// sized to the audio and with the model's full 30 s window, with a synthetic model of the
// real small.en shape, on the threads the engine picks for this machine.
#include "audio/Wav.h"
#include "benchsupport/BenchRunner.h"
#include "speech/WhisperCpp.h"

#include <QDir>
#include <QThread>

#include <benchmark/benchmark.h>
#include <whisper.h>

#include <memory>
#include <vector>

namespace {

const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

// Recorded speech, repeated until it lasts the given time.
std::vector<float> speech(double seconds)
{
    std::vector<float> all;
    for (const QString& name : QDir(librivox).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (auto samples = Wav::read(QDir(librivox).filePath(name)))
            all.insert(all.end(), samples->begin(), samples->end());
    }
    if (all.empty())
        all.assign(16000, 0.0F);
    std::vector<float> out;
    const auto count = static_cast<std::size_t>(seconds * 16000);
    while (out.size() < count)
        out.insert(out.end(), all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), count - out.size())));
    return out;
}

WhisperCpp& engine()
{
    static const std::unique_ptr<WhisperCpp> loaded = std::make_unique<WhisperCpp>(QStringLiteral(SMALL_EN_SHAPE_MODEL));
    return *loaded;
}

void decode(benchmark::State& state)
{
    const double seconds = static_cast<double>(state.range(1));
    const bool fullWindow = state.range(0) != 0;
    const std::vector<float> samples = speech(seconds);
    WhisperCpp& whisper = engine();
    whisper.setFullWindow(fullWindow);
    (void)whisper.transcribe(samples); // warm-up: first-use allocations
    for (auto _ : state) {
        const QString text = whisper.transcribe(samples);
        benchmark::DoNotOptimize(text);
    }
    state.counters["audio_s"] = seconds;
    state.counters["full_window"] = fullWindow ? 1 : 0;
    state.counters["threads"] = WhisperCpp::threadCount(QThread::idealThreadCount());
    state.counters["RTF"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// Each length with both windows one after the other, so that a busy machine weighs on
// both alike.
BENCHMARK(decode)
    // The first list varies fastest.
    ->ArgsProduct({{0, 1}, {3, 5, 10, 20, 29, 30}})
    ->ArgNames({"full", "seconds"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("whisper_system_info", whisper_print_system_info());
    benchmark::AddCustomContext("decode_threads",
        std::to_string(WhisperCpp::threadCount(QThread::idealThreadCount())));
    return runBenchmarks(argc, argv);
}
