/*
 * Keeps the assignment of modes to talk keys and moves it in and out of QSettings. Loading reads
 * one value per key and turns to the older settings, then to the defaults, only when none of those
 * values is present. Saving writes a value for every key, so a later load no longer reaches the
 * fallbacks.
 */
#include "keys/ModeKeys.h"

#include <QSettings>

namespace {

// Must never become a language code: load relies on Mode::fromRawValue rejecting it, which leaves
// the key without an entry.
const QString off = QStringLiteral("off");

// Tells an absent value from one that is stored but empty; toString alone would give an empty
// string for both.
std::optional<QString> stored(const QSettings& settings, const QString& key)
{
    if (!settings.contains(key))
        return std::nullopt;
    return settings.value(key).toString();
}

} // namespace

QList<QPair<TalkKey, Mode>> ModeKeys::entries() const
{
    QList<QPair<TalkKey, Mode>> list;
    for (const auto& [key, keyMode] : modes)
        list.append({key, keyMode});
    return list;
}

QSet<TalkKey> ModeKeys::keys() const
{
    QSet<TalkKey> on;
    for (const auto& entry : modes)
        on.insert(entry.first);
    return on;
}

std::optional<Mode> ModeKeys::mode(TalkKey key) const
{
    const auto found = modes.find(key);
    if (found == modes.end())
        return std::nullopt;
    return found->second;
}

ModeKeys ModeKeys::defaults()
{
    return ModeKeys{{{TalkKey::rightOption, Mode::english()}}};
}

ModeKeys ModeKeys::legacyDefaults()
{
    return ModeKeys{{{TalkKey::rightOption, Mode::english()},
                     {TalkKey::rightCommand, Mode::viToEn()},
                     {TalkKey::rightShift, Mode::enToVi()}}};
}

QString ModeKeys::settingsKey(TalkKey key)
{
    return QStringLiteral("keyMode.") + TalkKeys::rawValue(key);
}

ModeKeys ModeKeys::load(const QSettings& settings)
{
    bool anyStored = false;
    ModeKeys map;
    for (const TalkKey key : TalkKeys::all) {
        const std::optional<QString> value = stored(settings, settingsKey(key));
        if (!value)
            continue;
        // Set for any stored value, even "off" or one that cannot be read, so a user who turned
        // every key off gets an empty map back and not the defaults.
        anyStored = true;
        if (const std::optional<Mode> keyMode = Mode::fromRawValue(*value))
            map.modes.emplace(key, *keyMode);
    }
    if (anyStored)
        return map;
    if (std::optional<ModeKeys> migrated = legacy(settings))
        return *migrated;
    return defaults();
}

std::optional<ModeKeys> ModeKeys::legacy(const QSettings& settings)
{
    std::optional<QString> english = stored(settings, QStringLiteral("modeKey.english"));
    if (!english)
        english = stored(settings, QStringLiteral("talkKey"));
    const QList<QPair<Mode, std::optional<QString>>> pairs{
        {Mode::english(), english},
        {Mode::viToEn(), stored(settings, QStringLiteral("modeKey.viToEn"))},
        {Mode::enToVi(), stored(settings, QStringLiteral("modeKey.enToVi"))},
    };
    bool anyStored = false;
    for (const auto& pair : pairs)
        anyStored = anyStored || pair.second.has_value();
    if (!anyStored)
        return std::nullopt;

    const ModeKeys fallback = legacyDefaults();
    ModeKeys map;
    for (const auto& [legacyMode, value] : pairs) {
        if (value == off)
            continue;
        if (const std::optional<TalkKey> key = value ? TalkKeys::fromRawValue(*value) : std::nullopt) {
            // An explicitly stored key replaces whatever holds it, including a default placed by
            // an earlier mode; when two modes name the same key, the later one wins.
            map.modes.insert_or_assign(*key, legacyMode);
            continue;
        }
        // Reached when the value is absent or names no key: the mode takes its old default key if
        // that is still free. With only "talkKey" stored as "rightShift", English gets right
        // shift, viToEn gets right command, and enToVi gets nothing because its default is taken.
        for (const auto& [defaultKey, defaultMode] : fallback.modes) {
            if (defaultMode == legacyMode)
                map.modes.try_emplace(defaultKey, legacyMode);
        }
    }
    return map;
}

void ModeKeys::save(QSettings& settings) const
{
    for (const TalkKey key : TalkKeys::all) {
        const std::optional<Mode> keyMode = mode(key);
        settings.setValue(settingsKey(key), keyMode ? keyMode->rawValue() : off);
    }
}
