#pragma once

#include "records/HistoryEntry.h"
#include "records/Stats.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <memory>

// The history as the main window's screens show it: every record of the history file and
// the usage figures drawn from them, read off the main thread so that a long history
// never freezes the window.
//
// A read follows the file rather than starting over: while the file is still the one
// read last time (same inode, not shorter, the bytes before the old end unchanged) only
// the lines appended since are decoded; a rewritten, replaced, truncated or deleted file
// is read whole. Either way the outcome equals History::load on the file, record for
// record, and the figures equal Stats computed from it.
//
// Lives on the main thread; its signals and its getters are for the main thread only.
class HistoryFeed : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The history file of the support folder, the system clock and time zone. Made on first
    // use and kept for the life of the process, so screens opened again start from what
    // was read before instead of from nothing.
    [[nodiscard]] static HistoryFeed& shared();

    // A feed of any file; `clock` and `zone` give the moment and the calendar the figures
    // are computed for (the clock is read once per read, off the main thread).
    explicit HistoryFeed(QString file, Clock clock = {},
        QTimeZone zone = QTimeZone::systemTimeZone(), QObject* parent = nullptr);
    ~HistoryFeed() override;

    // Starts a read in the background and returns at once. Calls made while a read runs
    // are folded into one more read after it, which starts from the file as it is then.
    // Returns the value loads() reaches when a read that saw the file as it is now has
    // finished.
    quint64 reload();

    // Every valid record, oldest first (the file's order); empty before the first read.
    [[nodiscard]] const QList<HistoryEntry>& entries() const { return m_entries; }
    // The figures for `entries()` at the moment of the read; Stats() before the first read.
    [[nodiscard]] const Stats& stats() const { return m_stats; }
    // Whether a read has finished since the feed was made.
    [[nodiscard]] bool hasLoaded() const { return m_loads > 0; }
    // How many reads have finished: screens compare it to tell a new snapshot from one
    // they have already shown.
    [[nodiscard]] quint64 loads() const { return m_loads; }
    // Whether a read is running.
    [[nodiscard]] bool isLoading() const { return m_running; }
    [[nodiscard]] QString file() const { return m_file; }

Q_SIGNALS:
    // A read finished; entries() and stats() hold its outcome.
    void loaded();

public:
    // What one read knows about the file; opaque outside the feed's own source.
    struct Snapshot;

private:
    void start();
    void finish(std::shared_ptr<const Snapshot> snapshot);

    QString m_file;
    Clock m_clock;
    QTimeZone m_zone;
    QList<HistoryEntry> m_entries;
    Stats m_stats;
    // What the last read knows about the file, handed to the next one.
    std::shared_ptr<const Snapshot> m_last;
    quint64 m_loads = 0;
    bool m_running = false;
    bool m_again = false;
};
