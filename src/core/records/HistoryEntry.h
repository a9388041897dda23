#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

// One dictation as the history keeps it. A plain value: copied on assignment and
// equal when every field is equal.
struct HistoryEntry {
    QString id;
    QDateTime date;
    double audioSeconds = 0;
    QString raw;
    QString text;
    std::optional<QString> model;
    bool cleaned = false;
    std::optional<QString> pastedInto;
    std::optional<QString> error;
    std::optional<QString> audioFile;
    std::optional<QString> mode;

    // Words in `text`: maximal runs of characters without the Unicode White_Space
    // property. `raw` never counts.
    [[nodiscard]] qsizetype words() const { return countWords(text); }
    [[nodiscard]] static qsizetype countWords(QStringView text);

    [[nodiscard]] bool operator==(const HistoryEntry&) const = default;
};
