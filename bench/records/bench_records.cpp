// What the Home screen does after every dictation: read the whole history file and
// compute the statistics from it, over histories of 10,000 and 100,000 dictations.

#include "benchsupport/BenchRunner.h"
#include "records/History.h"
#include "records/HistoryLine.h"
#include "records/Stats.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <memory>

namespace {

const QTimeZone zone("Europe/Berlin");
// A fixed moment instead of the clock, so the ages of the records and the day boundaries are the
// same on every run. It is built from zone, which must stay declared above it.
const QDateTime now(QDate(2026, 6, 17), QTime(15, 0), zone);

// A history of `count` dictations over the past two years, oldest first, shaped like
// real use: a sentence or two of text, a raw transcript, most pasted somewhere.
QString historyFile(int count)
{
    // Static, so the files last until the program exits; the directory then removes itself along
    // with them.
    static QTemporaryDir dir;
    // Maps a count to its finished file. Google Benchmark may call a benchmark function several
    // times while it settles the iteration count, and several benchmarks share a size, so each
    // history is generated only once.
    static std::map<int, QString> made;
    if (auto it = made.find(count); it != made.end())
        return it->second;

    static const QStringList apps = {"Kate", "Firefox", "Thunderbird", "Slack", "Konsole",
        "LibreOffice Writer", "Visual Studio Code"};
    static const QStringList words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while we write notes about the meeting "
        "tomorrow morning and send them to everyone on the team café naïve déjà vu")
                                         .split(u' ');
    // The fixed seed repeats the same word counts and choices on each run; the ids come from QUuid
    // and still differ.
    QRandomGenerator random(42);
    QByteArray bytes;
    // 63,072,000 seconds. The LL matters: span times i below reaches about 6.3e12 for 100,000
    // records, far beyond 32 bits.
    const qint64 span = 2LL * 365 * 86'400;
    for (int i = 0; i < count; ++i) {
        HistoryEntry e;
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Spreads the records evenly: with 10,000 of them they lie about 6,307 seconds apart, the
        // first exactly span before now and the last one step short of it.
        e.date = now.addSecs(-span + span * i / count).toUTC();
        // From 5 to 64 words, since bounded(60) yields 0 to 59; at 0.4 s a word that makes 2 to
        // 25.6 s of audio.
        const int wordCount = 5 + static_cast<int>(random.bounded(60));
        QStringList text;
        for (int w = 0; w < wordCount; ++w)
            text << words.at(static_cast<qsizetype>(random.bounded(words.size())));
        e.raw = text.join(u' ');
        e.text = e.raw + u'.';
        e.audioSeconds = wordCount * 0.4;
        e.cleaned = random.bounded(2) == 1;
        if (e.cleaned)
            e.model = QStringLiteral("claude-haiku-4-5");
        // Three records in four get a target application; the others leave the field unset.
        if (random.bounded(4) != 0)
            e.pastedInto = apps.at(static_cast<qsizetype>(random.bounded(apps.size())));
        // Only the path goes into the record; no recording is written here.
        e.audioFile = dir.filePath(QStringLiteral("recordings/") + e.id + QStringLiteral(".wav"));
        e.mode = QStringLiteral("en");
        // The line break is added only for a record that was encoded, which keeps the file at one
        // record per line.
        if (HistoryLine::encode(e, bytes))
            bytes += '\n';
    }
    const QString path = dir.filePath(QStringLiteral("history-%1.jsonl").arg(count));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    // Remembered only after the write succeeded, as qFatal ends the program otherwise.
    made[count] = path;
    return path;
}

void BM_Load(benchmark::State& state)
{
    const QString path = historyFile(static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(History::load(path)); // warm the page cache
    for (auto _ : state) {
        // Declared inside the loop, so freeing the list is part of the measured time as well.
        QList<HistoryEntry> entries = History::load(path);
        benchmark::DoNotOptimize(entries);
    }
    state.counters["bytes"] = static_cast<double>(QFileInfo(path).size());
}

void BM_Stats(benchmark::State& state)
{
    // Loaded before the loop, which leaves only the statistics in the timing.
    const QList<HistoryEntry> entries
        = History::load(historyFile(static_cast<int>(state.range(0))));
    benchmark::DoNotOptimize(Stats(entries, now, zone));
    for (auto _ : state) {
        Stats stats(entries, now, zone);
        benchmark::DoNotOptimize(stats);
    }
}

// Records in no particular order (a file put together by hand, or merged): the day
// lookup cannot reuse the stretch between clock changes from one record to the next.
void BM_StatsShuffled(benchmark::State& state)
{
    QList<HistoryEntry> entries = History::load(historyFile(static_cast<int>(state.range(0))));
    // Seeded by a constant, so repeated calls measure the same disorder.
    std::shuffle(entries.begin(), entries.end(), std::mt19937(7));
    benchmark::DoNotOptimize(Stats(entries, now, zone));
    for (auto _ : state) {
        Stats stats(entries, now, zone);
        benchmark::DoNotOptimize(stats);
    }
}

void BM_LoadAndStats(benchmark::State& state)
{
    const QString path = historyFile(static_cast<int>(state.range(0)));
    // One untimed pass brings the file into the page cache, so the loop measures reading and
    // parsing rather than the disk.
    benchmark::DoNotOptimize(Stats(History::load(path), now, zone));
    for (auto _ : state) {
        Stats stats(History::load(path), now, zone);
        benchmark::DoNotOptimize(stats);
    }
}

void BM_Update(benchmark::State& state)
{
    const QString source = historyFile(static_cast<int>(state.range(0)));
    // Works on a copy, because the cached history is shared with the other benchmarks and must
    // keep its contents.
    const QString path = source + QStringLiteral(".update");
    // QFile::copy refuses to overwrite, so a copy left by an earlier call has to go first.
    QFile::remove(path);
    QFile::copy(source, path);
    // The newest record, as the file is written oldest first.
    HistoryEntry last = History::load(path).last();
    for (auto _ : state) {
        last.pastedInto = QStringLiteral("Kate");
        History::update(last, path);
    }
}

} // namespace

BENCHMARK(BM_Load)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Stats)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatsShuffled)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndStats)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Update)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::AddCustomContext("threads", "1 (the main thread, as in the app)");
    return runBenchmarks(argc, argv);
}
