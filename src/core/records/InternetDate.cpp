#include "records/InternetDate.h"

#include <QDate>
#include <QTime>

namespace InternetDate {
namespace {

// Four digits of year are all the form can hold.
bool inFourDigitYears(const QDateTime& utc)
{
    const int year = utc.date().year();
    return year >= 1 && year <= 9999;
}

// Reads `count` decimal digits; -1 when any is not a digit (a sign included, which
// QByteArray::toInt would take).
int digits(QByteArrayView text, qsizetype at, int count)
{
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

QByteArray format(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const QDateTime utc = date.toUTC();
    if (!inFourDigitYears(utc))
        return {};
    // ISODate leaves the milliseconds out, which drops them towards the past.
    return utc.toString(Qt::ISODate).toLatin1();
}

QDateTime parse(QByteArrayView text)
{
    // "YYYY-MM-DDTHH:MM:SS" is 19 bytes, then "Z" or "+HH:MM".
    if (text.size() != 20 && text.size() != 25)
        return {};
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return {};
    const QDate day(digits(text, 0, 4), digits(text, 5, 2), digits(text, 8, 2));
    // QTime would take a missing part as zero; the form has every part.
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    const QTime time = hour < 0 || minute < 0 || second < 0 ? QTime() : QTime(hour, minute, second);
    if (day.year() < 1 || !day.isValid() || !time.isValid())
        return {};

    int offset = 0;
    if (text.size() == 20) {
        if (text[19] != 'Z')
            return {};
    } else {
        if ((text[19] != '+' && text[19] != '-') || text[22] != ':')
            return {};
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return {};
        offset = (offsetHours * 60 + offsetMinutes) * 60;
        if (text[19] == '-')
            offset = -offset;
    }
    const QDateTime utc = QDateTime(day, time, Qt::OffsetFromUTC, offset).toUTC();
    if (!utc.isValid() || !inFourDigitYears(utc))
        return {};
    return utc;
}

} // namespace InternetDate
