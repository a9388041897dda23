#pragma once

#include "keys/Mode.h"
#include "keys/TalkKey.h"

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <map>
#include <optional>

class QSettings;

// Which talk keys are on, and the mode of each. A key without an entry is off.
struct ModeKeys {
    // Ordered by key, so iterating follows TalkKeys::all.
    std::map<TalkKey, Mode> modes;

    // The keys that are on with their modes, in key order.
    [[nodiscard]] QList<QPair<TalkKey, Mode>> entries() const;

    [[nodiscard]] QSet<TalkKey> keys() const;
    [[nodiscard]] std::optional<Mode> mode(TalkKey key) const;

    // Right Alt with English; the other two keys off.
    [[nodiscard]] static ModeKeys defaults();

    // The map older builds used for all three keys; only for migrating their settings.
    [[nodiscard]] static ModeKeys legacyDefaults();

    // The stored map; never fails. The current "keyMode." values win when any of them
    // is present, then the older formats, then the defaults.
    [[nodiscard]] static ModeKeys load(const QSettings& settings);

    // The map that the older "modeKey." / "talkKey" settings describe, if any is stored.
    [[nodiscard]] static std::optional<ModeKeys> legacy(const QSettings& settings);

    // Writes all three "keyMode." values; a key that is off is written as "off".
    void save(QSettings& settings) const;

    // "keyMode.<raw value of the key>".
    [[nodiscard]] static QString settingsKey(TalkKey key);

    friend bool operator==(const ModeKeys&, const ModeKeys&) = default;
};
