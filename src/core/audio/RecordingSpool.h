#pragma once

#include "audio/SampleStore.h"

#include <QString>

#include <cstddef>
#include <memory>
#include <optional>

// Keeps a recording on disk while it is being captured, so that what was said survives a
// crash, a kill or a power cut. A writer thread appends what the store gained since its
// last look as 16-bit PCM and keeps the header's sizes up to date, so the file is a valid
// WAV at every moment and at most about a second of audio is not yet synced. One spool
// serves one recording: make it after the recorder started, finish it once it stopped.
// The dictation never waits on it: a failed write ends the spooling, not the recording.
class RecordingSpool {
public:
    // Starts a writer thread that appends the store's samples, from its first one on, to
    // `path` (created private to the user, with its folder when missing).
    RecordingSpool(std::shared_ptr<const SampleStore> store, QString path);
    // Stops the writer and leaves the file as far as it got; a recording that ended
    // normally calls finish() first.
    ~RecordingSpool();
    RecordingSpool(const RecordingSpool&) = delete;
    RecordingSpool& operator=(const RecordingSpool&) = delete;

    // Writes the samples not yet on disk, completes the header and syncs. Nothing on
    // success; otherwise why the file does not hold the whole recording (disk full, ...).
    [[nodiscard]] std::optional<QString> finish();
    [[nodiscard]] const QString& path() const;

    // "<ID>.<mode raw value, percent-encoded>.wav", so a file left behind names its
    // dictation and the mode it was spoken in; parseName() reads that back and gives
    // nothing for any other name (the id must be an upper-case UUID).
    [[nodiscard]] static QString fileName(const QString& id, const QString& modeRaw);
    struct Name {
        QString id;
        QString mode;
    };
    [[nodiscard]] static std::optional<Name> parseName(const QString& fileName);

    // Makes a file left by a run that died mid-recording readable: the header's sizes are
    // set from the file's length, an odd trailing byte dropped. The number of samples it
    // holds, or nothing with the reason in *error when the file is not one of ours (too
    // short for the header, another layout); such a file is left untouched.
    [[nodiscard]] static std::optional<std::size_t> repair(
        const QString& path, QString* error = nullptr);

private:
    struct Writer;
    QString m_path;
    std::unique_ptr<Writer> m_writer;
};
