#pragma once

#include <QByteArray>

#include <cstdint>

// The sound server's own view of its inputs, for where Qt Multimedia's view goes stale:
// Qt 6.4 reads the default input once and never updates it, and a microphone unplugged
// and plugged back between two looks leaves Qt's list as it was while the stream on it
// has died. The recorder asks on every route check, so an implementation answers from
// what it already knows and does not go back to the server each time. Implemented per
// sound system (PulseAudio's protocol now, which PipeWire's pulse server speaks too).
class InputWatch {
public:
    InputWatch() = default;
    virtual ~InputWatch() = default;
    InputWatch(const InputWatch&) = delete;
    InputWatch& operator=(const InputWatch&) = delete;

    // Whether the sound server answers.
    [[nodiscard]] virtual bool isAvailable() = 0;
    // The default input's name, as a QAudioDevice id; empty when no server answers.
    [[nodiscard]] virtual QByteArray defaultInput() = 0;
    // Grows by one for every input that appeared or went away; a changed count with the
    // same list of inputs means one was replaced.
    [[nodiscard]] virtual std::uint64_t inputChanges() = 0;
};
