/*
 * Reads the user's word list from a text file and falls back to the seed text when the file cannot
 * be used. Loading writes the file if it is missing, reads its bytes, decodes them and filters the
 * lines; nothing is cached between calls.
 */
#include "speech/Vocabulary.h"

#include "support/AtomicFile.h"
#include "support/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>

namespace Vocabulary {

namespace {

void writeSeed()
{
    QDir().mkpath(Paths::supportDir());
    (void)AtomicFile::write(url(), seed.toString().toUtf8());
}

QString trimSpacesAndTabs(const QString& line)
{
    // Two ends move inward: "  Ann " gives start 2 and end 5, so mid(2, 3) is "Ann"; a blank line
    // leaves them equal and comes out empty.
    qsizetype start = 0;
    qsizetype end = line.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(line[start]))
        ++start;
    while (end > start && blank(line[end - 1]))
        --end;
    return line.mid(start, end - start);
}

} // namespace

QString url()
{
    return Paths::inSupportDir(QStringLiteral("vocabulary.txt"));
}

QStringList entries(const QString& text)
{
    static const QRegularExpression lineBreak(
        QStringLiteral("\\r\\n|[\\n\\x{000B}\\f\\r\\x{0085}\\x{2028}\\x{2029}]"));
    QStringList result;
    for (const QString& line : text.split(lineBreak, Qt::SkipEmptyParts)) {
        const QString entry = trimSpacesAndTabs(line);
        // Tested after trimming, so an indented # also starts a comment.
        if (!entry.isEmpty() && !entry.startsWith(u'#'))
            result << entry;
    }
    return result;
}

QStringList parse(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(bytes);
    // Text that is not UTF-8 is as good as unreadable.
    return entries(utf8.hasError() ? seed.toString() : decoded);
}

QStringList load()
{
    if (!QFileInfo::exists(url()))
        writeSeed();
    QFile file(url());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // readAll() returns what it got even after an error, so a partial list is refused here.
        if (file.error() == QFileDevice::NoError)
            return parse(bytes);
    }
    return entries(seed.toString());
}

void reset()
{
    writeSeed();
}

} // namespace Vocabulary
