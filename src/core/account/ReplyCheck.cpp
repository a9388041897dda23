// The reply check of the Polisher: whether the server's text answers the dictation
// instead of cleaning it.

#include "account/Polisher.h"

#include <QRegularExpression>
#include <QSet>

namespace Polisher {
namespace {

QString lettersOnly(const QString& text)
{
    QString letters;
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetter(c))
            letters += QString::fromUcs4(&c, 1);
    }
    return letters;
}

qsizetype whitespaceWords(const QString& text)
{
    // Any white space, not only the ASCII kinds (French no-break spaces, for one).
    static const QRegularExpression blanks(
        QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    return text.split(blanks, Qt::SkipEmptyParts).size();
}

// Maximal runs of letters of 4 characters or more, lower-cased, as a set.
QSet<QString> contentWords(const QString& lowered)
{
    QSet<QString> words;
    QString run;
    qsizetype length = 0;
    const auto flush = [&] {
        if (length >= 4)
            words.insert(run);
        run.clear();
        length = 0;
    };
    for (const char32_t c : lowered.toUcs4()) {
        if (QChar::isLetter(c)) {
            run += QString::fromUcs4(&c, 1);
            ++length;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

} // namespace

bool looksLikeReply(const QString& raw, const QString& output, const Mode& mode)
{
    if (output.isEmpty())
        return false;
    const QString rawLower = raw.toLower();
    const QString outLower = output.toLower();

    for (const QLatin1String word :
        {QLatin1String("transcript"), QLatin1String("speech-to-text"), QLatin1String("dictat")}) {
        if (outLower.contains(word) && !rawLower.contains(word))
            return true;
    }

    for (const char* opener : replyOpeners) {
        const QString text = QString::fromLatin1(opener);
        if (!outLower.startsWith(text))
            continue;
        // The dictation itself may begin this way ("I can't make it tonight").
        if (!lettersOnly(rawLower).startsWith(lettersOnly(text)))
            return true;
        break;
    }

    const qsizetype r = whitespaceWords(rawLower);
    const qsizetype o = whitespaceWords(outLower);
    if (!mode.translates()) {
        if (o > r + r / 2 + 10)
            return true;
    } else {
        return o > 3 * r + 15;
    }

    const QSet<QString> rawWords = contentWords(rawLower);
    if (rawWords.size() < 4)
        return false;
    const QSet<QString> outWords = contentWords(outLower);
    qsizetype shared = 0;
    for (const QString& word : rawWords) {
        if (outWords.contains(word))
            ++shared;
    }
    return static_cast<double>(shared) / static_cast<double>(rawWords.size()) < 0.5;
}

} // namespace Polisher
