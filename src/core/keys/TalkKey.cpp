#include "keys/TalkKey.h"

namespace TalkKeys {

std::optional<TalkKey> fromRawValue(QStringView raw)
{
    for (const TalkKey key : all) {
        if (raw == rawValue(key))
            return key;
    }
    return std::nullopt;
}

QString rawValue(TalkKey key)
{
    switch (key) {
    case TalkKey::rightOption:
        return QStringLiteral("rightOption");
    case TalkKey::rightCommand:
        return QStringLiteral("rightCommand");
    case TalkKey::rightShift:
        return QStringLiteral("rightShift");
    }
    return {};
}

// The raw values keep the names of the keys they were first given; what people see
// names the keys as they are labelled on a PC keyboard.
QString displayName(TalkKey key)
{
    switch (key) {
    case TalkKey::rightOption:
        return QStringLiteral("Right Alt (\u2387)");
    case TalkKey::rightCommand:
        return QStringLiteral("Right Super (\u2756)");
    case TalkKey::rightShift:
        return QStringLiteral("Right Shift (\u21E7)");
    }
    return {};
}

QString glyph(TalkKey key)
{
    switch (key) {
    case TalkKey::rightOption:
        return QStringLiteral("\u2387");
    case TalkKey::rightCommand:
        return QStringLiteral("\u2756");
    case TalkKey::rightShift:
        return QStringLiteral("\u21E7");
    }
    return {};
}

} // namespace TalkKeys
