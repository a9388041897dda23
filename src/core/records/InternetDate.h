#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>

// Internet date-time (RFC 3339) in UTC with whole seconds, e.g. 2026-03-04T09:15:07Z:
// the form dates take in the history file.
namespace InternetDate {

// The date with any fraction of a second dropped (towards the past). Empty for an
// invalid date or one outside the years 1 to 9999, which the form cannot hold.
[[nodiscard]] QByteArray format(const QDateTime& date);

// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a "+HH:MM"/"-HH:MM" offset. Fractional
// seconds are refused. Returns an invalid QDateTime for anything else.
[[nodiscard]] QDateTime parse(QByteArrayView text);

} // namespace InternetDate
