// The reply check runs on the main thread after every cleaned dictation, between the
// server's answer and the paste: how long it takes for short and very long dictations.

#include "account/Polisher.h"
#include "benchsupport/BenchRunner.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>


namespace {

// A dictation of `count` words and the cleaned form a server would return.
std::pair<QString, QString> dictation(int count)
{
    static const QStringList words = QStringLiteral(
        "um so the quarterly numbers uh look really strong this time and we should tell "
        "everyone on the team before friday's meeting about the café budget déjà vu")
                                         .split(u' ');
    QRandomGenerator random(7);
    QStringList raw;
    for (int i = 0; i < count; ++i)
        raw << words.at(static_cast<qsizetype>(random.bounded(words.size())));
    QStringList cleaned;
    for (const QString& word : raw) {
        if (word != QStringLiteral("um") && word != QStringLiteral("uh"))
            cleaned << word;
    }
    QString text = cleaned.join(u' ') + u'.';
    text[0] = text[0].toUpper();
    return {raw.join(u' '), text};
}

void replyCheck(benchmark::State& state)
{
    const auto [raw, cleaned] = dictation(static_cast<int>(state.range(0)));
    const Mode mode = Mode::english();
    for (auto _ : state)
        benchmark::DoNotOptimize(Polisher::looksLikeReply(raw, cleaned, mode));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(replyCheck)->Arg(10)->Arg(150)->Arg(1500)->Unit(benchmark::kMicrosecond);

void serverTimeout(benchmark::State& state)
{
    const auto [raw, cleaned] = dictation(static_cast<int>(state.range(0)));
    const Mode mode = Mode::viToEn();
    for (auto _ : state)
        benchmark::DoNotOptimize(Polisher::serverTimeout(raw, mode));
}
BENCHMARK(serverTimeout)->Arg(150)->Arg(1500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runBenchmarks(argc, argv);
}
