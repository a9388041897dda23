// Opening Home and Home's update after one more dictation, over histories of 10,000 and
// 100,000 dictations: how long until the first frame and until the figures are shown, the
// longest the main thread went without serving its event loop meanwhile, and the memory
// the window and the history take.

#include "benchsupport/BenchRunner.h"
#include "records/History.h"
#include "records/HistoryLine.h"
#include "state/AppState.h"
#include "window/HistoryFeed.h"
#include "window/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A history of `count` dictations over the past two years, shaped like real use.
QByteArray historyBytes(int count)
{
    static const QStringList apps = {"Kate", "Firefox", "Thunderbird", "Slack", "Konsole"};
    static const QStringList words = QStringLiteral(
        "the quick brown fox jumps over a lazy dog while we write notes about the meeting "
        "tomorrow morning and send them to everyone on the team café naïve déjà vu")
                                         .split(u' ');
    // The fixed seed gives the same words, lengths and apps on every run; ids and dates still
    // differ, as they come from createUuid and the clock.
    QRandomGenerator random(42);
    QByteArray bytes;
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 span = 2LL * 365 * 86'400;
    for (int i = 0; i < count; ++i) {
        HistoryEntry e;
        e.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Entries run from oldest to newest in even steps: with 10,000 of them the first lies two
        // years back and the last about 6,308 s before now. The product span * i passes 32 bits,
        // hence the qint64.
        e.date = now.addSecs(-span + span * i / count).toUTC();
        // bounded(60) gives 0 to 59, so a dictation has 5 to 64 words and, at 0.4 s a word, lasts
        // 2 to 25.6 s.
        const int wordCount = 5 + static_cast<int>(random.bounded(60));
        QStringList text;
        for (int w = 0; w < wordCount; ++w)
            text << words.at(static_cast<qsizetype>(random.bounded(words.size())));
        e.raw = text.join(u' ');
        e.text = e.raw + u'.';
        e.audioSeconds = wordCount * 0.4;
        // About one entry in four keeps pastedInto unset.
        if (random.bounded(4) != 0)
            e.pastedInto = apps.at(static_cast<qsizetype>(random.bounded(apps.size())));
        if (HistoryLine::encode(e, bytes))
            bytes += '\n';
    }
    return bytes;
}

// Puts a history of `count` dictations in place as a new file, as a rewrite would.
void writeHistory(int count)
{
    // Generated once per count and kept for the whole run, so a repeated call costs only the file
    // write and puts back the same bytes.
    static std::map<int, QByteArray> made;
    auto it = made.find(count);
    if (it == made.end())
        it = made.emplace(count, historyBytes(count)).first;
    QDir().mkpath(QFileInfo(History::url()).path());
    const QString next = History::url() + QStringLiteral(".new");
    QFile out(next);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(it->second);
    out.close();
    // QFile::rename does not replace an existing file, so the old history has to go first.
    QFile::remove(History::url());
    QFile::rename(next, History::url());
}

// The second field of statm counts resident pages, taken here as 4096 bytes each: 25,600 pages
// make 100 MB. Gives 0 when the file can't be read.
double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toDouble() * 4096 / (1024 * 1024) : 0;
}

// The longest gap between ticks of a 1 ms timer on the main thread: how long the window
// could not have answered the user.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    // Clears the last result, so one watch serves every iteration. The clock restarts at zero
    // along with m_last, which makes the time from here to the first tick count as a gap too.
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    // The extra tick closes the gap still open: a block that lasts until this call has let no
    // timer event through to record it.
    [[nodiscard]] double worstMs()
    {
        tick();
        m_timer.stop();
        return m_worst / 1e6;
    }

private:
    // Ticks at 1, 2 and 52 ms leave a worst gap of 50 ms, held in nanoseconds.
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_worst = std::max(m_worst, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_worst = 0;
};

// Handles events on the calling thread until done() holds, which also lets StallWatch's timer
// fire. There is no time limit, so the condition must be one that comes true while events are
// served.
void waitFor(const std::function<bool()>& done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

QObject* homeModel(QQuickWindow* window)
{
    const auto items = window->contentItem()->findChildren<QObject*>(QStringLiteral("homeModel"));
    return items.isEmpty() ? nullptr : items.first();
}

// Shared by all the benchmarks and never deleted, so it isn't torn down after main's
// QGuiApplication is gone.
AppState& appState()
{
    static AppState* state = new AppState();
    return *state;
}

// Shows Home, and measures until its first frame and until its figures are the file's.
void openHome(benchmark::State& state, bool cold)
{
    const int count = static_cast<int>(state.range(0));
    writeHistory(count);
    MainWindow::shared().attach(appState());
    // Reads the file once so that a warm open finds the feed as the app would.
    const quint64 first = HistoryFeed::shared().reload();
    waitFor([&] { return HistoryFeed::shared().loads() >= first; });
    // Taken after the history is generated and first loaded, so the delta leaves out the cached
    // bytes and that first read.
    const double rssBefore = residentMegabytes();
    double worstStall = 0;
    double figures = 0;
    StallWatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        // A cold open finds a newly written file each time; a warm one finds the file already
        // loaded above.
        if (cold)
            writeHistory(count);
        if (QQuickWindow* window = MainWindow::shared().window())
            window->hide();
        // Lets the hide take effect before the clock starts, so its events aren't counted as part
        // of the opening.
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer clock;
        clock.start();
        watch.start();
        bool framed = false;
        MainWindow::shared().show(WindowSection::home);
        QQuickWindow* window = MainWindow::shared().window();
        const auto connection
            = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { framed = true; });
        waitFor([&] { return framed; });
        const double firstFrame = clock.nsecsElapsed() / 1e9;
        QObject* model = homeModel(window);
        waitFor([&] { return model && model->property("current").toBool(); });
        // The counter keeps the slowest iteration, whereas the benchmark's own time is made from
        // the first frames passed to SetIterationTime.
        figures = std::max(figures, clock.nsecsElapsed() / 1e9);
        worstStall = std::max(worstStall, watch.worstMs());
        // The lambda refers to this iteration's `framed`, so the connection must not outlive it.
        QObject::disconnect(connection);
        state.SetIterationTime(firstFrame);
    }
    state.counters["figures_s"] = figures;
    state.counters["worst_stall_ms"] = worstStall;
    state.counters["rss_delta_MB"] = residentMegabytes() - rssBefore;
}

void BM_OpenHomeCold(benchmark::State& state)
{
    openHome(state, true);
}

void BM_OpenHomeWarm(benchmark::State& state)
{
    openHome(state, false);
}

// Home is shown; one more dictation is stored and the app says so.
void BM_ReloadAfterDictation(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    writeHistory(count);
    MainWindow::shared().attach(appState()).show(WindowSection::home);
    QQuickWindow* window = MainWindow::shared().window();
    QObject* model = homeModel(window);
    // Home's first load has to finish here, or the first iteration would measure it together with
    // the update.
    waitFor([&] { return model->property("current").toBool(); });
    const double rssBefore = residentMegabytes();
    double worstStall = 0;
    StallWatch watch;
    HistoryEntry entry;
    entry.date = QDateTime::currentDateTime();
    entry.text = QStringLiteral("one more dictation for the figures");
    entry.raw = entry.text;
    entry.audioSeconds = 2;
    for (auto _ : state) {
        // Only the id changes between iterations. Each append leaves the file one line longer,
        // until the next writeHistory restores the count.
        entry.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QElapsedTimer clock;
        clock.start();
        watch.start();
        History::append(entry, History::url());
        appState().setHistoryVersion(appState().historyVersion() + 1);
        // This waits for the reload only if `current` has turned false by the time
        // setHistoryVersion returns; while it is still true, waitFor returns at once.
        waitFor([&] { return model->property("current").toBool(); });
        worstStall = std::max(worstStall, watch.worstMs());
        // Covers the append to disk, the version change and the wait for Home's figures, in
        // seconds.
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    state.counters["worst_stall_ms"] = worstStall;
    state.counters["rss_delta_MB"] = residentMegabytes() - rssBefore;
}

// Manual time makes the result the seconds given to SetIterationTime, not the length of the whole
// loop body.
BENCHMARK(BM_OpenHomeCold)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_OpenHomeWarm)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_ReloadAfterDictation)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // A history of our own, never the user's.
    QTemporaryDir home;
    // Set before the application object exists and before a benchmark asks for History::url().
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // With neither a display nor a chosen platform Qt draws offscreen, so the benchmarks also run
    // without a screen; a platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::AddCustomContext("display",
        qEnvironmentVariable("QT_QPA_PLATFORM",
            qEnvironmentVariableIsEmpty("DISPLAY") ? QStringLiteral("?") : QStringLiteral("xcb"))
            .toStdString());
    return runBenchmarks(argc, argv);
}
