#pragma once

#include <chrono>

// What the talk-key monitor reports for one talk key.
struct HotkeyEvent {
    enum class Kind {
        down,  // the talk key went down
        up,    // the talk key was released after being down for heldFor
        chord, // a key was typed while the talk key was down
    };

    Kind kind = Kind::down;
    std::chrono::duration<double> heldFor{0.0}; // only meaningful for up

    [[nodiscard]] static constexpr HotkeyEvent down() { return {Kind::down, {}}; }
    [[nodiscard]] static constexpr HotkeyEvent up(std::chrono::duration<double> heldFor)
    {
        return {Kind::up, heldFor};
    }
    [[nodiscard]] static constexpr HotkeyEvent chord() { return {Kind::chord, {}}; }

    friend constexpr bool operator==(const HotkeyEvent&, const HotkeyEvent&) = default;
};
