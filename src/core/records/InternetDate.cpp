#include "records/InternetDate.h"

#include <cstdint>

namespace InternetDate {
namespace {

constexpr std::int64_t secondsPerDay = 86'400;
// 0001-01-01T00:00:00Z and 10000-01-01T00:00:00Z.
constexpr std::int64_t firstSecond = -62'135'596'800;
constexpr std::int64_t pastLastSecond = 253'402'300'800;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
std::int64_t daysFromCivil(std::int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

Civil civilFromDays(std::int64_t z)
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysInMonth(std::int64_t y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

void putDigits(char* at, std::int64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// Reads `count` decimal digits; -1 when any is not a digit.
int digits(const char* at, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (at[i] < '0' || at[i] > '9')
            return -1;
        value = value * 10 + (at[i] - '0');
    }
    return value;
}

} // namespace

QByteArray format(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    const std::int64_t msecs = date.toMSecsSinceEpoch();
    // Floor, so that a fraction before 1970 also drops towards the past.
    const std::int64_t secs = msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
    if (secs < firstSecond || secs >= pastLastSecond)
        return {};
    std::int64_t days = secs / secondsPerDay;
    std::int64_t rest = secs % secondsPerDay;
    if (rest < 0) {
        rest += secondsPerDay;
        --days;
    }
    const Civil civil = civilFromDays(days);
    QByteArray out("0000-00-00T00:00:00Z");
    char* p = out.data();
    putDigits(p, civil.year, 4);
    putDigits(p + 5, civil.month, 2);
    putDigits(p + 8, civil.day, 2);
    putDigits(p + 11, rest / 3600, 2);
    putDigits(p + 14, rest / 60 % 60, 2);
    putDigits(p + 17, rest % 60, 2);
    return out;
}

QDateTime parse(QByteArrayView text)
{
    // "YYYY-MM-DDTHH:MM:SS" is 19 bytes, then "Z" or "+HH:MM".
    if (text.size() != 20 && text.size() != 25)
        return {};
    const char* p = text.data();
    if (p[4] != '-' || p[7] != '-' || p[10] != 'T' || p[13] != ':' || p[16] != ':')
        return {};
    const int year = digits(p, 4);
    const int month = digits(p + 5, 2);
    const int day = digits(p + 8, 2);
    const int hour = digits(p + 11, 2);
    const int minute = digits(p + 14, 2);
    const int second = digits(p + 17, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour < 0
        || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return {};
    std::int64_t offset = 0;
    if (text.size() == 20) {
        if (p[19] != 'Z')
            return {};
    } else {
        if ((p[19] != '+' && p[19] != '-') || p[22] != ':')
            return {};
        const int offsetHours = digits(p + 20, 2);
        const int offsetMinutes = digits(p + 23, 2);
        if (offsetHours < 0 || offsetHours > 23 || offsetMinutes < 0 || offsetMinutes > 59)
            return {};
        offset = (offsetHours * 60 + offsetMinutes) * 60;
        if (p[19] == '-')
            offset = -offset;
    }
    const std::int64_t secs = daysFromCivil(year, month, day) * secondsPerDay + hour * 3600
        + minute * 60 + second - offset;
    if (secs < firstSecond || secs >= pastLastSecond)
        return {};
    return QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
}

} // namespace InternetDate
