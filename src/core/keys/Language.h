#pragma once

#include <QList>
#include <QString>
#include <QStringView>

// A language a dictation can be spoken or written in. The code is its identity.
struct Language {
    QString code; // two-letter code, e.g. "vi"
    QString name; // English display name, e.g. "Vietnamese"

    // The selectable languages: English first, the rest by name.
    [[nodiscard]] static const QList<Language>& all();

    // The name of the language with this code, or the code itself when none has it.
    [[nodiscard]] static QString named(QStringView code);

    [[nodiscard]] static bool isKnown(QStringView code);

    friend bool operator==(const Language&, const Language&) = default;
};
