#pragma once

#include "Injector.h"
#include "state/Phase.h"

#include <QString>

#include <optional>

// The last step of a dictation: its text goes to the clipboard in every case and, with
// automatic pasting on, into the front application.
class Delivery {
public:
    struct Result {
        // Where the text was pasted; absent when it is only on the clipboard.
        std::optional<QString> pastedInto;

        [[nodiscard]] Phase phase() const { return pastedInto ? Phase::pasted() : Phase::copied(); }
    };

    // The platform injector is not owned; it must outlive the delivery.
    explicit Delivery(TextInjector& platform);

    // Nothing for an empty text, which is not delivered at all: the clipboard keeps
    // what it had.
    [[nodiscard]] std::optional<Result> deliver(const QString& text, bool autoPaste);

    // The clipboard alone, never a paste (a retry from the history).
    void copy(const QString& text);

private:
    Injector m_injector;
};
