#pragma once

#include "platform/TextInjector.h"

#include <QString>

#include <optional>

// Pastes the text that is already on the clipboard into the front application.
class Injector {
public:
    // The platform injector is not owned; it must outlive this one.
    explicit Injector(TextInjector& platform);

    // Sends the paste key to the front window and returns the name to record as the
    // place the text went; nothing when no key was sent (no trust, our own window in
    // front, no such key on the keyboard). `text` also goes to the primary selection
    // for terminals that paste only that.
    [[nodiscard]] std::optional<QString> paste(const QString& text);

private:
    TextInjector& m_platform;
};
