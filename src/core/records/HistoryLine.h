#pragma once

#include "records/HistoryEntry.h"

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// One history record as one line of JSON: compact, keys in ascending order, absent
// fields left out, "/" escaped, text beyond ASCII as plain UTF-8, and the date as an
// internet date-time in UTC with whole seconds.
namespace HistoryLine {

// Appends the record (without a line feed) to `out`. Returns false, leaving `out` as it
// was, when the entry cannot be written: an invalid or out-of-range date, or an
// audioSeconds that is not a finite number.
[[nodiscard]] bool encode(const HistoryEntry& entry, QByteArray& out);
[[nodiscard]] std::optional<QByteArray> encode(const HistoryEntry& entry);

// Reads one line. Refused: anything but one JSON object; a missing or mistyped "id",
// "date", "audioSeconds", "raw", "text" or "cleaned"; an optional field that is neither
// a string nor null; a date with fractional seconds. Unknown keys are ignored.
[[nodiscard]] std::optional<HistoryEntry> decode(QByteArrayView line);

} // namespace HistoryLine
