#pragma once

#include <QString>

// How Home writes its figures.
namespace HomeFormat {

// Time saved: under a minute in seconds ("39 sec"), under an hour in minutes ("13 min"),
// then in hours with one decimal ("1.5 hr"). Whole numbers round halves away from zero.
[[nodiscard]] QString duration(double minutes);

// The speaking speed: "187 wpm", or an en dash while there is none to speak of.
[[nodiscard]] QString speed(qint64 wordsPerMinute);

// A count with the user's locale's digit grouping: "12,345" in English.
[[nodiscard]] QString grouped(qint64 count);

// "1 dictation", "2 dictations".
[[nodiscard]] QString dictations(qint64 count);

} // namespace HomeFormat
