#include "HomeFormat.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace HomeFormat {

QString duration(double minutes)
{
    if (minutes < 1)
        return QCoreApplication::translate("Home", "%1 sec").arg(std::llround(minutes * 60));
    if (minutes < 60)
        return QCoreApplication::translate("Home", "%1 min").arg(std::llround(minutes));
    return QString::asprintf("%.1f hr", minutes / 60);
}

QString speed(qint64 wordsPerMinute)
{
    if (wordsPerMinute < 1)
        return QStringLiteral("\u2013");
    return QCoreApplication::translate("Home", "%1 wpm").arg(wordsPerMinute);
}

QString grouped(qint64 count)
{
    return QLocale().toString(count);
}

QString dictations(qint64 count)
{
    return count == 1 ? QStringLiteral("1 dictation") : QStringLiteral("%1 dictations").arg(count);
}

} // namespace HomeFormat
