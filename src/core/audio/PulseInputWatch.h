#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>

// The sound server's own view of its inputs, followed as it changes. Qt 6.4 reads the
// default input once from PulseAudio and never updates it, and a microphone unplugged
// and plugged back between two looks leaves Qt's list as it was while the stream on it
// has died; so this keeps one libpulse connection (PipeWire's pulse server answers too)
// subscribed to server and source changes. For use from one thread.
class PulseInputWatch {
public:
    PulseInputWatch();
    ~PulseInputWatch();
    PulseInputWatch(const PulseInputWatch&) = delete;
    PulseInputWatch& operator=(const PulseInputWatch&) = delete;

    // Whether a server answers; reconnects if it went away since the last call.
    [[nodiscard]] bool isConnected();
    // The default source's name (a QAudioDevice id); empty when no server answered.
    [[nodiscard]] QByteArray defaultSource();
    // Counts every source that appeared or went away since the connection was made.
    [[nodiscard]] std::uint64_t sourceChanges();

private:
    struct Connection;
    [[nodiscard]] Connection* connection();

    std::unique_ptr<Connection> m_connection;
};
