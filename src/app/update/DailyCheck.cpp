#include "DailyCheck.h"

#include <QSettings>

DailyCheck::DailyCheck(Clock clock)
    : m_clock(std::move(clock))
{
}

bool DailyCheck::claim()
{
    QSettings settings;
    const QDateTime now = m_clock().toUTC();
    const QDateTime last = QDateTime::fromString(
        settings.value(QLatin1String(lastCheckKey)).toString(), Qt::ISODate);
    // A last look in the future means the clock was wrong then or is now; waiting for it
    // could mean never looking again, so it counts as no look at all.
    const bool due = !last.isValid() || last > now || last.secsTo(now) >= 24 * 60 * 60;
    if (due)
        settings.setValue(QLatin1String(lastCheckKey), now.toString(Qt::ISODate));
    return due;
}
