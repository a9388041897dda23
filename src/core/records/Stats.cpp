/*
 * Computes all figures in a single pass over the records, which may come in any order. The pass
 * adds up the totals and fills two tables, words per calendar day and uses per app; the daily
 * series, the streak and the top apps are then read from those tables.
 */
#include "records/Stats.h"

#include "records/ZoneDays.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

Stats::Stats(const QList<HistoryEntry>& entries, const QDateTime& now, const QTimeZone& zone)
{
    ZoneDays days(zone);
    const QDate today = days.dayOf(now);
    const qint64 todayStart = days.startOf(today).toMSecsSinceEpoch();
    // Counted in calendar days, not as 6 * 24 hours, so a clock change within the week does not
    // shift the limit.
    const qint64 weekStart = days.startOf(today.addDays(-6)).toMSecsSinceEpoch();

    QHash<qint64, qint64> wordsPerDay; // by Julian day number
    QHash<QString, qint64> appCounts;
    double audioSeconds = 0;
    for (const HistoryEntry& entry : entries) {
        if (entry.text.isEmpty())
            continue;
        const qint64 words = entry.words();
        const qint64 at = entry.date.toMSecsSinceEpoch();
        ++dictations;
        wordsAll += words;
        if (at >= todayStart)
            wordsToday += words;
        if (at >= weekStart)
            wordsWeek += words;
        audioSeconds += entry.audioSeconds;
        // Speaking slower than typing never costs time.
        const double saved = static_cast<double>(words) / typingWPM - entry.audioSeconds / 60.0;
        // 80 words spoken in 60 seconds save 80 / 40 - 1 = 1 minute; 20 words would give -0.5 and
        // add nothing.
        if (saved >= 0)
            minutesSaved += saved;
        wordsPerDay[days.dayOf(entry.date).toJulianDay()] += words;
        if (entry.pastedInto)
            ++appCounts[*entry.pastedInto];
    }

    const double spokenMinutes = audioSeconds / 60.0;
    if (spokenMinutes > 0) {
        // std::llround rounds halves away from zero; the clamp keeps a vanishingly small
        // recording time from overflowing it.
        const double wpm = static_cast<double>(wordsAll) / spokenMinutes;
        // Half the maximum becomes 2^62 as a double, which fits qint64; the full maximum would
        // round up to 2^63, which does not.
        constexpr auto most = static_cast<double>(std::numeric_limits<qint64>::max() / 2);
        speakingWPM = std::llround(std::min(wpm, most));
    }

    daily.reserve(dailyDays);
    for (int offset = -(dailyDays - 1); offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        daily.push_back({days.startOf(day), wordsPerDay.value(day.toJulianDay(), 0)});
    }

    if (!wordsPerDay.isEmpty()) {
        qint64 cursor = today.toJulianDay();
        // A day without records yet does not end the streak: with records on Monday and Tuesday
        // only, Wednesday still shows 2.
        if (!wordsPerDay.contains(cursor))
            --cursor;
        while (wordsPerDay.contains(cursor)) {
            ++streakDays;
            --cursor;
        }
    }

    std::vector<AppCount> apps;
    apps.reserve(static_cast<std::size_t>(appCounts.size()));
    for (auto it = appCounts.cbegin(); it != appCounts.cend(); ++it)
        apps.push_back({it.key(), it.value()});
    const auto shown = std::min(apps.size(), static_cast<std::size_t>(topAppsShown));
    // UTF-16 code unit order: plain names come out alphabetical by character code.
    std::partial_sort(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(shown), apps.end(),
        [](const AppCount& a, const AppCount& b) {
            // The hash yields apps in no fixed order, so ties need the name to give the same list
            // each time.
            return a.count != b.count ? a.count > b.count : a.app < b.app;
        });
    topApps = QList<AppCount>(apps.begin(), apps.begin() + static_cast<std::ptrdiff_t>(shown));
}
