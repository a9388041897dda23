#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

class SampleStore;

// A capture over the sound server connection of our own, for when Qt Multimedia's cannot
// open an input any more (Qt 6.4 reconnects to a restarted server only once, 3 s after the
// loss). The server delivers 16 kHz mono float, so the audio goes into the store as it
// comes. Destroying it stops the capture within the timeout it was opened with, also
// when the server hangs; after that nothing more reaches the store.
class ServerCapture {
public:
    ServerCapture() = default;
    virtual ~ServerCapture() = default;
    ServerCapture(const ServerCapture&) = delete;
    ServerCapture& operator=(const ServerCapture&) = delete;
};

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

    // Called from a thread of the capture's own, once, when the server stops delivering.
    using CaptureLost = std::function<void(const QString& why)>;
    // Captures the server's default input into `store` (appending only while it is
    // capturing); the sound system's complaint when it cannot. Opening waits at most
    // `timeout` for the server. A sound system without a connection of its own has none.
    [[nodiscard]] virtual std::variant<std::unique_ptr<ServerCapture>, QString> openCapture(
        std::shared_ptr<SampleStore> /*store*/, CaptureLost /*lost*/,
        std::chrono::milliseconds /*timeout*/)
    {
        return QStringLiteral("no capture of its own");
    }
};
