#pragma once

#include "keys/HotkeyEvent.h"

#include <QString>

#include <chrono>

// Turns one talk key's events into decisions: a long press is hold-to-talk, a short
// press switches to hands-free until the next press, and a chord cancels a held press.
struct TalkKeyMachine {
    enum class State {
        idle,      // no dictation driven by a key
        pressed,   // the key is down; its press was answered with start
        handsFree, // the key was tapped; recording continues without it
        finishing, // the key went down again to stop; waiting for its release
    };

    enum class Action { ignore, start, stop, cancel };

    // Presses at least this long are hold-to-talk.
    static constexpr std::chrono::duration<double> holdThreshold{0.35};

    State state = State::idle;

    [[nodiscard]] Action handle(const HotkeyEvent& event);

    [[nodiscard]] static QString name(State state);
    [[nodiscard]] static QString name(Action action);
};
