#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

// The three right-hand modifier keys that start dictations. The raw value is the
// persisted form and the identity of a key; the order of `all` is the order of every
// list and table over keys.
enum class TalkKey { rightOption, rightCommand, rightShift };

namespace TalkKeys {

inline constexpr std::array<TalkKey, 3> all{TalkKey::rightOption, TalkKey::rightCommand,
                                            TalkKey::rightShift};

// Any string other than the three raw values gives no key.
[[nodiscard]] std::optional<TalkKey> fromRawValue(QStringView raw);

[[nodiscard]] QString rawValue(TalkKey key);
[[nodiscard]] inline QString id(TalkKey key) { return rawValue(key); }

// What screens show, e.g. "Right Alt (⎇)".
[[nodiscard]] QString displayName(TalkKey key);

// The one-character symbol used in log lines and the menu.
[[nodiscard]] QString glyph(TalkKey key);

} // namespace TalkKeys

[[nodiscard]] inline size_t qHash(TalkKey key, size_t seed = 0) noexcept
{
    return static_cast<size_t>(key) ^ seed;
}
