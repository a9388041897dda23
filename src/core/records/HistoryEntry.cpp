#include "records/HistoryEntry.h"

qsizetype HistoryEntry::countWords(QStringView text)
{
    // QChar::isSpace is exactly Unicode's White_Space, and every such character lies in
    // the Basic Multilingual Plane, so surrogate halves can be looked at one by one.
    qsizetype words = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const bool space = c.isSpace();
        if (!space && !inWord)
            ++words;
        inWord = !space;
    }
    return words;
}
