#include "records/ZoneDays.h"

#include <limits>
#include <utility>

namespace {

constexpr qint64 secondsPerDay = 86'400;
constexpr qint64 julianDayOfEpoch = 2'440'588;

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

} // namespace

ZoneDays::ZoneDays(QTimeZone zone)
    : m_zone(std::move(zone))
{
}

QDate ZoneDays::dayOf(const QDateTime& moment)
{
    const qint64 msecs = moment.toMSecsSinceEpoch();
    if (msecs < m_from || msecs >= m_until)
        lookUp(moment, msecs);
    const qint64 localSecs = floorDiv(msecs, 1000) + m_offsetSecs;
    return QDate::fromJulianDay(floorDiv(localSecs, secondsPerDay) + julianDayOfEpoch);
}

QDateTime ZoneDays::startOf(QDate day) const
{
    return day.startOfDay(m_zone);
}

void ZoneDays::lookUp(const QDateTime& moment, qint64 msecs)
{
    m_offsetSecs = m_zone.offsetFromUtc(moment);
    // The last transition at or before the moment, and the first one after it.
    const QTimeZone::OffsetData before = m_zone.previousTransition(moment.addMSecs(1));
    const QTimeZone::OffsetData after = m_zone.nextTransition(moment);
    m_from = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch()
                                    : std::numeric_limits<qint64>::min();
    m_until = after.atUtc.isValid() ? after.atUtc.toMSecsSinceEpoch()
                                    : std::numeric_limits<qint64>::max();
    if (m_from > msecs || m_until <= msecs) {
        // A zone whose transitions do not bracket the moment: use the offset for this
        // moment alone.
        m_from = msecs;
        m_until = msecs + 1;
    }
}
