#pragma once

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

// Which calendar day of a time zone a moment falls on, and when a day starts. Looking
// the zone's offset up for every moment is the slow part of computing statistics over a
// long history, so the offset is kept together with the stretch of time (between two of
// the zone's transitions) in which it holds.
class ZoneDays {
public:
    explicit ZoneDays(QTimeZone zone);

    // The local calendar date of the moment.
    [[nodiscard]] QDate dayOf(const QDateTime& moment);
    // The first moment of the local calendar date (midnight, or the first moment after
    // a gap when a clock change skips midnight).
    [[nodiscard]] QDateTime startOf(QDate day) const;

private:
    void lookUp(const QDateTime& moment, qint64 msecs);

    QTimeZone m_zone;
    qint64 m_from = 0; // the stretch [m_from, m_until) in msecs since the epoch
    qint64 m_until = 0;
    qint64 m_offsetSecs = 0;
};
