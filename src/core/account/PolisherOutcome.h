#pragma once

#include <QString>

#include <optional>

namespace Polisher {

// What one cleanup or translation came to, applied as it stands by the dictation.
struct Outcome {
    std::optional<QString> text; // absent: keep the words as spoken
    std::optional<QString> model; // present exactly when text is
    QString log; // one line for the log
    std::optional<QString> notice; // a sentence for the user, if any

    friend bool operator==(const Outcome&, const Outcome&) = default;
};

} // namespace Polisher
