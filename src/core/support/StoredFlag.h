#pragma once

#include <QSettings>
#include <QString>

// A yes/no setting as it comes back from the settings file. The INI file QSettings keeps
// on Linux has no types: a bool written earlier comes back as the text "true" or "false",
// so those two texts count as bools too. Anything else (a number, other text, nothing)
// reads as `otherwise`.
[[nodiscard]] bool storedFlag(const QSettings& settings, const QString& key, bool otherwise);
