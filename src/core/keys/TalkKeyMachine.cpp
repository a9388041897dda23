/*
 * Advances a state machine by one key event at a time and returns what to do with the recording.
 * The current state is all it remembers between calls, so the events of a key must arrive in the
 * order they happen. The name functions only give text for states and actions.
 */
#include "keys/TalkKeyMachine.h"

using Kind = HotkeyEvent::Kind;

TalkKeyMachine::Action TalkKeyMachine::handle(const HotkeyEvent& event)
{
    switch (state) {
    case State::idle:
        if (event.kind == Kind::down) {
            state = State::pressed;
            return Action::start;
        }
        return Action::ignore;
    case State::pressed:
        switch (event.kind) {
        case Kind::up:
            // A tap answers ignore and not stop, so the recording begun by the press carries on:
            // 0.2 s goes hands-free, while exactly 0.35 s counts as a hold and stops.
            if (event.heldFor < holdThreshold) {
                state = State::handsFree;
                return Action::ignore;
            }
            state = State::idle;
            return Action::stop;
        case Kind::chord:
            // The key is still down here; its later release finds the machine idle and is ignored.
            state = State::idle;
            return Action::cancel;
        // A repeated down while the key is held must not start a second recording.
        case Kind::down:
            return Action::ignore;
        }
        return Action::ignore;
    case State::handsFree:
        // Typing is allowed while dictating hands-free; only the next press stops.
        if (event.kind == Kind::down) {
            state = State::finishing;
            return Action::stop;
        }
        return Action::ignore;
    case State::finishing:
        // The release of the press that stopped the recording is swallowed.
        if (event.kind == Kind::up)
            state = State::idle;
        return Action::ignore;
    }
    return Action::ignore;
}

QString TalkKeyMachine::name(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::pressed:
        return QStringLiteral("pressed");
    case State::handsFree:
        return QStringLiteral("hands-free");
    case State::finishing:
        return QStringLiteral("finishing");
    }
    return {};
}

QString TalkKeyMachine::name(Action action)
{
    switch (action) {
    case Action::ignore:
        return QStringLiteral("ignore");
    case Action::start:
        return QStringLiteral("start");
    case Action::stop:
        return QStringLiteral("stop");
    case Action::cancel:
        return QStringLiteral("cancel");
    }
    return {};
}
