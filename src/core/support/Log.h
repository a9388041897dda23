#pragma once

#include <QString>

// The one log file: a timestamped line per noteworthy event, kept under about a
// megabyte by halving. Nothing here ever fails towards the caller.
namespace Log {

inline constexpr qint64 trimAbove = 1'000'000;

// The log file's path; creates the support folder on the way.
[[nodiscard]] QString url();

// Appends "<ISO 8601 UTC timestamp> <text>\n". Safe to call from any thread.
void info(const QString& text);

// Where a copy of every line also goes (stderr with --verbose); nullptr for none.
using Echo = void (*)(const QString& line);
void setEcho(Echo echo);

} // namespace Log
