// Real-time factor of the on-device recogniser (PocketSphinx, en-us) on the LibriVox
// clips: seconds of computing per second of speech, with the model loaded for each call
// (SystemSpeech::transcribe) and with the kept recogniser the transcriber uses
// (OnDeviceRecognisers), as live pieces in fallback mode meet it.
#include "audio/Wav.h"
#include "benchsupport/BenchRunner.h"
#include "speech/OnDeviceRecognisers.h"
#include "speech/SystemSpeech.h"

#include <QDir>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const QString librivox = QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");

// Joins the clips end to end with nothing added between them; a file that cannot be read is left
// out.
std::vector<float> clips()
{
    std::vector<float> all;
    // Sorting by name fixes the order, so the joined recording is the same on every run.
    for (const QString& name : QDir(librivox).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (auto samples = Wav::read(QDir(librivox).filePath(name)))
            all.insert(all.end(), samples->begin(), samples->end());
    }
    return all;
}

// One iteration transcribes the whole set, clip by clip, so the reported time is for all clips
// together and not for one.
void eachClip(benchmark::State& state)
{
    std::vector<std::vector<float>> pieces;
    double seconds = 0;
    for (const QString& name : QDir(librivox).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (auto samples = Wav::read(QDir(librivox).filePath(name))) {
            // Counts at 16,000 samples a second, so 48,000 samples add 3 s. The size has to be
            // read before the move below empties the vector.
            seconds += static_cast<double>(samples->size()) / 16000.0;
            pieces.push_back(std::move(*samples));
        }
    }
    (void)SystemSpeech::transcribe(pieces.front(), QStringLiteral("en"), {});
    for (auto _ : state) {
        for (const auto& clip : pieces)
            benchmark::DoNotOptimize(SystemSpeech::transcribe(clip, QStringLiteral("en"), {}));
    }
    state.counters["audio_s"] = seconds;
    // kIsRate divides the audio seconds by the elapsed time and kInvert turns the result over,
    // giving computing time per second of speech. For example, 3 iterations over 20 s of audio in
    // 6 s give 60 / 6 = 10, inverted to 0.1; below 1 is faster than real time.
    state.counters["RTF"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void eachClipKeptRecogniser(benchmark::State& state)
{
    std::vector<std::vector<float>> pieces;
    double seconds = 0;
    for (const QString& name : QDir(librivox).entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name)) {
        if (auto samples = Wav::read(QDir(librivox).filePath(name))) {
            seconds += static_cast<double>(samples->size()) / 16000.0;
            pieces.push_back(std::move(*samples));
        }
    }
    // Lives outside the loop so that the same object serves every timed call. Its preparation and
    // a discarded first transcription come before the timing starts.
    OnDeviceRecognisers recognisers;
    recognisers.prepare();
    (void)recognisers.transcribe(pieces.front(), QStringLiteral("en"), {});
    for (auto _ : state) {
        for (const auto& clip : pieces)
            benchmark::DoNotOptimize(recognisers.transcribe(clip, QStringLiteral("en"), {}));
    }
    state.counters["audio_s"] = seconds;
    state.counters["RTF"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Passes all the speech in a single call, so a cost that comes once per call is paid once per
// iteration here and once per clip in eachClip.
void allClipsAsOneRecording(benchmark::State& state)
{
    const std::vector<float> samples = clips();
    const double seconds = static_cast<double>(samples.size()) / 16000.0;
    (void)SystemSpeech::transcribe(samples, QStringLiteral("en"), {});
    for (auto _ : state)
        benchmark::DoNotOptimize(SystemSpeech::transcribe(samples, QStringLiteral("en"), {}));
    state.counters["audio_s"] = seconds;
    state.counters["RTF"] = benchmark::Counter(seconds * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

// UseRealTime makes the RTF rate use wall-clock time instead of the CPU time of the main thread.
// The iteration count is fixed at three passes, not chosen by the library.
BENCHMARK(eachClip)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(eachClipKeptRecogniser)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(allClipsAsOneRecording)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
