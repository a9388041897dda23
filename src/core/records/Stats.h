#pragma once

#include "records/HistoryEntry.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

// The usage figures of the Home dashboard, computed in one go from history records, a
// moment and a time zone. The same three always give the same figures: nothing is read
// from disk or settings, and the clock is whatever the caller passes as `now`.
struct Stats {
    struct Day {
        QDateTime date; // the first moment of the calendar day
        qint64 words = 0;
        [[nodiscard]] bool operator==(const Day&) const = default;
    };
    struct AppCount {
        QString app; // as stored in HistoryEntry::pastedInto
        qint64 count = 0;
        [[nodiscard]] bool operator==(const AppCount&) const = default;
    };

    // The typing speed, in words per minute, that time saved is measured against.
    static constexpr double typingWPM = 40.0;
    static constexpr int dailyDays = 14;
    static constexpr int topAppsShown = 5;

    qint64 wordsToday = 0; // since the start of today
    qint64 wordsWeek = 0; // today and the six calendar days before it
    qint64 wordsAll = 0;
    qint64 dictations = 0; // records that delivered text
    qint64 speakingWPM = 0; // words per minute of recorded speech, rounded
    double minutesSaved = 0;
    int streakDays = 0; // consecutive active days up to today, or up to yesterday
    QList<Day> daily; // 14 days, oldest first, ending with today
    QList<AppCount> topApps; // at most 5, most used first, ties by name

    // The empty value views show before the first computation.
    Stats() = default;
    // Only records with a non-empty text count. Days are calendar days of `zone` (which
    // must be valid), so a day across a clock change is 23 or 25 hours long.
    Stats(const QList<HistoryEntry>& entries, const QDateTime& now, const QTimeZone& zone);

    [[nodiscard]] bool operator==(const Stats&) const = default;
};
