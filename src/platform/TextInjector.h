#pragma once

#include <QString>

#include <optional>

// The key combination that pastes in the front window.
enum class PasteKey {
    controlV,      // ordinary applications
    controlShiftV, // terminal emulators, where Ctrl+V types a literal control character
    shiftInsert,   // xterm-like terminals that paste only the primary selection
};

// Where a paste would land: the application's name, as recorded for the statistics,
// and the key it needs.
struct PasteTarget {
    QString appName;
    PasteKey key = PasteKey::controlV;
};

// Synthetic paste keys into the front window of the desktop. Implemented per display
// system (X11 now); a plain factory in the app picks one.
class TextInjector {
public:
    virtual ~TextInjector() = default;

    // Whether the desktop lets the app send keys to other windows.
    [[nodiscard]] virtual bool isTrusted() const = 0;

    // The front window's paste, or nothing when no key may be sent: no trust, or one
    // of the app's own windows in front.
    [[nodiscard]] virtual std::optional<PasteTarget> frontTarget() = 0;

    // Presses the paste key into whatever has the keyboard focus, alone: modifiers the
    // user still holds are lifted for it and put back afterwards. False when nothing
    // was sent.
    [[nodiscard]] virtual bool sendPaste(PasteKey key) = 0;
};
