// Rewrites or appends to a history file without end, as fast as it can, until it is
// killed. The kill tests start it, wait for "ready" and kill it with SIGKILL at a random
// moment; what the file holds afterwards shows whether a write can be torn.
//
//   history_writer update  FILE   one entry per round gets "generation N" (History::update)
//   history_writer rewrite FILE   every entry gets "generation N" in each round
//   history_writer append  FILE   whole entries with long texts, one after another
//
// Each run goes on from the highest generation (or entry number) the file already holds.

#include "records/History.h"
#include "records/HistoryLine.h"
#include "support/AtomicFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTextStream>

#include <algorithm>
#include <cstdio>

namespace {

const QRegularExpression generationText(QStringLiteral("^generation (\\d+)$"));

qint64 generationOf(const HistoryEntry& entry)
{
    const QRegularExpressionMatch match = generationText.match(entry.text);
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

HistoryEntry withText(HistoryEntry entry, qint64 generation)
{
    entry.text = QStringLiteral("generation %1").arg(generation);
    return entry;
}

void ready()
{
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
}

int update(const QString& file)
{
    const QList<HistoryEntry> entries = History::load(file);
    if (entries.isEmpty())
        return 2;
    qint64 generation = 0;
    for (const HistoryEntry& e : entries)
        generation = std::max(generation, generationOf(e));
    ready();
    for (;;) {
        ++generation;
        const auto at = static_cast<qsizetype>(generation % entries.size());
        History::update(withText(entries.at(at), generation), file);
    }
}

int rewrite(const QString& file)
{
    QList<HistoryEntry> entries = History::load(file);
    if (entries.isEmpty())
        return 2;
    qint64 generation = generationOf(entries.first());
    ready();
    for (;;) {
        ++generation;
        QByteArray bytes;
        for (HistoryEntry& e : entries) {
            e = withText(e, generation);
            if (HistoryLine::encode(e, bytes))
                bytes += '\n';
        }
        (void)AtomicFile::write(file, bytes);
    }
}

int append(const QString& file)
{
    // Lines of many pages: a kill lands inside one write often enough to leave half a
    // line behind.
    const QString longText = QStringLiteral("spoken words ").repeated(4096);
    qsizetype next = History::load(file).size();
    ready();
    for (;;) {
        HistoryEntry entry;
        entry.id = QStringLiteral("A-%1").arg(next++);
        entry.date = QDateTime(QDate(2026, 3, 4), QTime(9, 15, 7), Qt::UTC);
        entry.audioSeconds = 1;
        entry.raw = entry.text = longText;
        History::append(entry, file);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
    const QString& mode = args.at(1);
    const QString& file = args.at(2);
    if (mode == QLatin1String("update"))
        return update(file);
    if (mode == QLatin1String("rewrite"))
        return rewrite(file);
    if (mode == QLatin1String("append"))
        return append(file);
    return 2;
}
