#include "VersionNumber.h"

#include <QStringList>

namespace {

// Ten digits already pass any release number anyone writes; the cap keeps the value
// inside quint32 without relying on a conversion's overflow check.
constexpr qsizetype maxDigits = 9;
constexpr qsizetype maxParts = 8;

} // namespace

std::optional<VersionNumber> VersionNumber::parse(const QString& text)
{
    const QStringList pieces = text.split(u'.');
    if (pieces.size() > maxParts)
        return std::nullopt;
    QList<quint32> parts;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece.size() > maxDigits)
            return std::nullopt;
        for (const QChar c : piece) {
            if (c < u'0' || c > u'9')
                return std::nullopt;
        }
        parts.append(piece.toUInt());
    }
    return VersionNumber(std::move(parts));
}

std::strong_ordering VersionNumber::operator<=>(const VersionNumber& other) const
{
    const qsizetype count = std::max(m_parts.size(), other.m_parts.size());
    for (qsizetype i = 0; i < count; ++i) {
        // Missing trailing parts count as zero: 1.2 is 1.2.0.
        const quint32 mine = m_parts.value(i, 0);
        const quint32 theirs = other.m_parts.value(i, 0);
        if (mine != theirs)
            return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

QString VersionNumber::toString() const
{
    QStringList pieces;
    for (const quint32 part : m_parts)
        pieces.append(QString::number(part));
    return pieces.join(u'.');
}
