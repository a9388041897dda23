/*
 * Converts a pair of spoken and written languages to and from its stored text, and builds the
 * labels shown for it. Reading tries the fixed older names first, then splits on '>' and checks
 * each code against the Language table. rawValue writes what fromRawValue reads back, so the two
 * must change together.
 */
#include "keys/Mode.h"

#include "keys/Language.h"

#include <QHashFunctions>
#include <QList>

namespace {
const QString arrow = QStringLiteral(" \u2192 ");
}

Mode Mode::english()
{
    return {QStringLiteral("en"), QStringLiteral("en")};
}

Mode Mode::viToEn()
{
    return {QStringLiteral("vi"), QStringLiteral("en")};
}

Mode Mode::enToVi()
{
    return {QStringLiteral("en"), QStringLiteral("vi")};
}

std::optional<Mode> Mode::fromRawValue(QStringView raw)
{
    if (raw == u"english")
        return english();
    if (raw == u"viToEn")
        return viToEn();
    if (raw == u"enToVi")
        return enToVi();

    // Empty parts are dropped, so "vi>" reads the same as "vi", and an empty string leaves no
    // pieces at all.
    const QList<QStringView> pieces = raw.split(u'>', Qt::SkipEmptyParts);
    if (pieces.isEmpty() || pieces.size() > 2)
        return std::nullopt;
    for (const QStringView piece : pieces) {
        if (!Language::isKnown(piece))
            return std::nullopt;
    }
    // With a single piece, first and last are the same one: "en" becomes en/en, which does not
    // translate, while "vi>en" becomes vi/en.
    return Mode{pieces.first().toString(), pieces.last().toString()};
}

std::optional<Mode> Mode::decode(const QString& raw, QString* error)
{
    std::optional<Mode> mode = fromRawValue(raw);
    if (!mode && error)
        *error = QStringLiteral("unknown mode ") + raw;
    return mode;
}

QString Mode::rawValue() const
{
    if (!translates())
        return speak;
    return speak + u'>' + write;
}

QString Mode::title() const
{
    if (!translates())
        return Language::named(speak);
    return Language::named(speak) + arrow + Language::named(write);
}

QString Mode::tag() const
{
    if (!translates())
        return speak.toUpper();
    return speak.toUpper() + arrow + write.toUpper();
}

size_t qHash(const Mode& mode, size_t seed) noexcept
{
    return qHashMulti(seed, mode.speak, mode.write);
}
