// The per-event cost of the talk-key path (the monitor's translation of raw key events
// and their posted delivery, then the tap/hold machine), and of the mode parsing that
// every history line and settings read goes through.

#include "benchsupport/BenchRunner.h"
#include "keys/EventClock.h"
#include "keys/HotkeyMonitor.h"
#include "keys/Language.h"
#include "keys/Mode.h"
#include "keys/ModeKeys.h"
#include "keys/TalkKeyMachine.h"
#include "testsupport/FakeHotkeySource.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>


namespace {


void BM_ModeFromRawValue(benchmark::State& state)
{
    QStringList raws;
    for (const Language& speak : Language::all()) {
        for (const Language& write : Language::all())
            raws << Mode{speak.code, write.code}.rawValue();
    }
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Mode::fromRawValue(raws[i]));
        i = (i + 1) % raws.size();
    }
}
BENCHMARK(BM_ModeFromRawValue);

void BM_ModeKeysLoad(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    {
        QSettings settings(path, QSettings::IniFormat);
        ModeKeys{{{TalkKey::rightOption, Mode::english()}, {TalkKey::rightShift, Mode::viToEn()}}}.save(settings);
    }
    const QSettings settings(path, QSettings::IniFormat);
    for (auto _ : state)
        benchmark::DoNotOptimize(ModeKeys::load(settings));
}
BENCHMARK(BM_ModeKeysLoad);

// One press and release of right Alt through the monitor, delivered to a handler that
// runs the tap/hold machine, as the session will.
void BM_MonitorPressRelease(benchmark::State& state)
{
    FakeHotkeySource source;
    HotkeyMonitor monitor(source, {TalkKey::rightOption, TalkKey::rightCommand, TalkKey::rightShift});
    TalkKeyMachine machine;
    int actions = 0;
    monitor.setOnEvent([&](const HotkeyEvent& event, TalkKey) {
        actions += machine.handle(event) != TalkKeyMachine::Action::ignore;
    });
    const quint32 code = source.keyCode(TalkKey::rightOption);
    quint64 stamp = 1'000;
    for (auto _ : state) {
        source.modifier(code, ModifierFlag::alternate, stamp);
        source.modifier(code, 0, stamp + 500);
        QCoreApplication::sendPostedEvents();
        stamp += 1'000;
    }
    benchmark::DoNotOptimize(actions);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MonitorPressRelease);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    EventClock::calibrate(1'000, std::chrono::seconds(1));
    return runBenchmarks(argc, argv);
}
