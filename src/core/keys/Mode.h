#pragma once

#include <QString>
#include <QStringView>

#include <cstddef>
#include <optional>

// What a press of a talk key means: the language spoken and the language the text is
// written in. Persisted and encoded as its raw value: "en", or "vi>en" when translating.
struct Mode {
    QString speak; // drives recognition
    QString write; // the language the text is delivered in

    [[nodiscard]] static Mode english();
    [[nodiscard]] static Mode viToEn();
    [[nodiscard]] static Mode enToVi();

    // Also accepts the names older builds stored ("english", "viToEn", "enToVi").
    // Unknown language codes, more than two codes or an empty string give no mode.
    [[nodiscard]] static std::optional<Mode> fromRawValue(QStringView raw);

    // Decoding a mode stored inside a larger document: on failure `error` (if given)
    // receives "unknown mode <raw>".
    [[nodiscard]] static std::optional<Mode> decode(const QString& raw, QString* error = nullptr);

    [[nodiscard]] bool translates() const { return speak != write; }
    [[nodiscard]] QString speechLanguage() const { return speak; }
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] QString id() const { return rawValue(); }

    // "Vietnamese → English", or "English" when nothing is translated.
    [[nodiscard]] QString title() const;

    // "VI → EN", or "EN" when nothing is translated.
    [[nodiscard]] QString tag() const;

    friend bool operator==(const Mode&, const Mode&) = default;
};

[[nodiscard]] size_t qHash(const Mode& mode, size_t seed = 0) noexcept;
