#include "testsupport/LibriVoxClips.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace LibriVoxClips {

namespace {

QStringList words(const QString& text)
{
    static const QRegularExpression notWord(QStringLiteral("[^\\w' ]+"));
    return text.toLower().replace(notWord, QStringLiteral(" ")).split(u' ', Qt::SkipEmptyParts);
}

} // namespace

QString folder()
{
    return QStringLiteral("/usr/share/pocketsphinx/test/data/librivox");
}

QList<Clip> all()
{
    QFile file(QDir(folder()).filePath(QStringLiteral("transcription")));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("pocketsphinx-testdata is not installed: run scripts/setup.sh");
    // Lines read "<s> words </s> (clip id)".
    static const QRegularExpression line(QStringLiteral("^<s>(.*)</s>\\s*\\((.+)\\)$"));
    QList<Clip> clips;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw).trimmed());
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(2).trimmed();
        clips << Clip{id, QDir(folder()).filePath(id + QStringLiteral(".wav")),
            match.captured(1).simplified()};
    }
    return clips;
}

double wordErrorRate(const QString& reference, const QString& hypothesis)
{
    const QStringList ref = words(reference);
    const QStringList hyp = words(hypothesis);
    std::vector<qsizetype> previous(hyp.size() + 1);
    std::vector<qsizetype> current(hyp.size() + 1);
    for (qsizetype j = 0; j <= hyp.size(); ++j)
        previous[j] = j;
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const qsizetype substitution = previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return ref.isEmpty() ? (hyp.isEmpty() ? 0.0 : 1.0)
                         : static_cast<double>(previous[hyp.size()]) / static_cast<double>(ref.size());
}

} // namespace LibriVoxClips
