#pragma once

#include "records/HistoryEntry.h"

#include <QList>
#include <QString>
#include <QStringList>

// Dictations whose run ended while they were being recorded or processed (a crash, a
// kill, a power cut): the session writes every recording into the failed-audio folder as
// it is captured and removes it once the dictation is in the history, so what is still
// there at launch was never processed. Each one becomes a history entry that can be
// retried like any failed dictation.
namespace RecordingRecovery {

// The error such an entry carries until a retry turns its audio into text.
inline const QString interrupted
    = QStringLiteral("Quillvoice stopped before this dictation was processed");

struct Result {
    // Appended to the history, oldest first.
    QList<HistoryEntry> recovered;
    // Deleted: processed already, too short to transcribe, or not readable as audio.
    QStringList removed;
};

// Settles every file in `folder` that the session named while recording against the
// history in `historyFile`: with no entry of its id, it is repaired and appended as an
// entry with the error above (or deleted when it holds less than `shortestSeconds` or
// cannot be repaired); with an entry that points at it, it waits for a retry and stays;
// with an entry that points elsewhere, its dictation was processed and it is deleted.
// Other files are never touched. Reads the history only when there is something to do.
[[nodiscard]] Result recover(
    const QString& folder, const QString& historyFile, double shortestSeconds);

} // namespace RecordingRecovery
