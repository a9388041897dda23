// One line of history.jsonl as the history reader gets it from disk. A line that decodes
// must write back out, and what it writes must read back as the same entry and write the
// same bytes again: otherwise rewriting the history (after a deletion, say) would change
// records nobody touched.

#include "records/HistoryLine.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArrayView line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<HistoryEntry> entry = HistoryLine::decode(line);
    if (!entry)
        return 0;
    (void)entry->words();

    const std::optional<QByteArray> written = HistoryLine::encode(*entry);
    if (!written)
        __builtin_trap();
    const std::optional<HistoryEntry> reread = HistoryLine::decode(*written);
    if (!reread || !(*reread == *entry))
        __builtin_trap();
    const std::optional<QByteArray> rewritten = HistoryLine::encode(*reread);
    if (!rewritten || *rewritten != *written)
        __builtin_trap();
    return 0;
}
