#include "session/RecordingRecovery.h"

#include "audio/RecordingSpool.h"
#include "audio/Wav.h"
#include "records/History.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <tuple>
#include <vector>

namespace RecordingRecovery {
namespace {

QString samePathForm(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct Candidate {
    QString path;
    RecordingSpool::Name name;
    QDateTime born;
    QDateTime modified;
};

void remove(const QString& path, const QString& why, Result& result)
{
    if (QFile::remove(path))
        result.removed << path;
    Log::info(
        QStringLiteral("left-over recording %1 removed: %2").arg(QFileInfo(path).fileName(), why));
}

} // namespace

Result recover(const QString& folder, const QString& historyFile, double shortestSeconds)
{
    Result result;
    const QDir dir(folder);
    if (!dir.exists())
        return result;

    std::vector<Candidate> candidates;
    for (const QFileInfo& file :
        dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
        if (std::optional<RecordingSpool::Name> name = RecordingSpool::parseName(file.fileName())) {
            // The times are taken before a repair touches the file.
            candidates.push_back({dir.filePath(file.fileName()), std::move(*name), file.birthTime(),
                file.lastModified()});
        }
    }
    if (candidates.empty())
        return result;

    // The last record of an id is the one an update would replace: it says where the
    // dictation's audio is now.
    const QList<HistoryEntry> history = History::load(historyFile);
    QHash<QString, qsizetype> lastOf;
    for (qsizetype i = 0; i < history.size(); ++i)
        lastOf.insert(history.at(i).id, i);

    struct Found {
        HistoryEntry entry;
        QDateTime modified;
    };
    std::vector<Found> found;
    for (const Candidate& candidate : candidates) {
        if (const auto known = lastOf.constFind(candidate.name.id); known != lastOf.cend()) {
            const HistoryEntry& entry = history.at(*known);
            // Kept as the entry's audio when the recordings folder could not take it.
            if (entry.audioFile && samePathForm(*entry.audioFile) == samePathForm(candidate.path))
                continue;
            // The run ended between storing the dictation and removing this copy.
            remove(candidate.path, QStringLiteral("its dictation was processed"), result);
            continue;
        }
        QString error;
        const std::optional<std::size_t> samples = RecordingSpool::repair(candidate.path, &error);
        if (!samples) {
            remove(candidate.path, error, result);
            continue;
        }
        const double seconds = static_cast<double>(*samples) / Wav::rate;
        if (seconds < shortestSeconds) {
            remove(candidate.path,
                QStringLiteral("%1s is too short to transcribe").arg(seconds, 0, 'f', 2), result);
            continue;
        }
        HistoryEntry entry;
        entry.id = candidate.name.id;
        // File systems without a birth time: the last write was the end of the recording.
        entry.date = candidate.born.isValid()
            ? candidate.born
            : candidate.modified.addMSecs(-static_cast<qint64>(seconds * 1000));
        entry.audioSeconds = seconds;
        entry.mode = candidate.name.mode;
        entry.error = interrupted;
        entry.audioFile = candidate.path;
        found.push_back({std::move(entry), candidate.modified});
    }

    // File times tick coarsely (a few milliseconds): recordings begun within one tick are
    // told apart by when each was last written.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return std::tie(a.entry.date, a.modified) < std::tie(b.entry.date, b.modified);
    });
    for (Found& each : found)
        result.recovered << std::move(each.entry);
    for (const HistoryEntry& entry : std::as_const(result.recovered)) {
        History::append(entry, historyFile);
        Log::info(QStringLiteral("recovered an unprocessed dictation of %1s (%2)")
                      .arg(QString::number(entry.audioSeconds, 'f', 2), entry.id));
    }
    return result;
}

} // namespace RecordingRecovery
