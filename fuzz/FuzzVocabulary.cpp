// vocabulary.txt as the user wrote it, in any editor. Every entry that comes out is
// trimmed, not blank, not a comment and holds no line break.

#include "speech/Vocabulary.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList entries = Vocabulary::parse(bytes);
    for (const QString& entry : entries) {
        if (entry.isEmpty() || entry.startsWith(u'#'))
            __builtin_trap();
        for (const QChar c : {QChar(u' '), QChar(u'\t')}) {
            if (entry.front() == c || entry.back() == c)
                __builtin_trap();
        }
        for (const char16_t lineBreak :
            {u'\n', u'\v', u'\f', u'\r', u'\u0085', u'\u2028', u'\u2029'}) {
            if (entry.contains(QChar(lineBreak)))
                __builtin_trap();
        }
    }
    // Entries read back as themselves when written one per line.
    if (Vocabulary::entries(entries.join(u'\n')) != entries)
        __builtin_trap();
    return 0;
}
