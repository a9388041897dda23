#pragma once

#include "audio/InputWatch.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// The inputs as the PulseAudio server sees them (PipeWire's pulse server answers too):
// one libpulse connection subscribed to server and source changes, so that answers come
// from what the server last said. When no server answers, each try costs a thread and a
// socket, and the recorder asks several times a second while it records: tries are
// spaced out, doubling from firstRetryDelay up to longestRetryDelay, and a connection
// that comes up starts the spacing afresh. For use from one thread.
class PulseInputWatch final : public InputWatch {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds firstRetryDelay{250};
    static constexpr std::chrono::milliseconds longestRetryDelay{8000};

    // `clock` decides when a new try is due; tests pass one they move by hand.
    explicit PulseInputWatch(Clock clock = &std::chrono::steady_clock::now);
    ~PulseInputWatch() override;

    // Reconnects if the server went away since the last call and a try is due.
    [[nodiscard]] bool isAvailable() override;
    [[nodiscard]] QByteArray defaultInput() override;
    [[nodiscard]] std::uint64_t inputChanges() override;
    // A record stream of our own (PulseServerCapture), which connects afresh each time and
    // so works whenever the server answers, whatever became of Qt's connection.
    [[nodiscard]] std::variant<std::unique_ptr<ServerCapture>, QString> openCapture(
        std::shared_ptr<SampleStore> store, CaptureLost lost,
        std::chrono::milliseconds timeout) override;

    // Connections tried so far, successful or not.
    [[nodiscard]] std::uint64_t connectionAttempts() const { return m_attempts; }
    // How long the next try waits after a failed one: the gap now in force while tries
    // fail, the first delay while connected.
    [[nodiscard]] std::chrono::milliseconds retryDelay() const { return m_retryDelay; }

private:
    struct Connection;
    [[nodiscard]] Connection* connection();

    Clock m_clock;
    std::unique_ptr<Connection> m_connection;
    std::chrono::steady_clock::time_point m_nextTry;
    std::chrono::milliseconds m_retryDelay = firstRetryDelay;
    std::uint64_t m_attempts = 0;
    int m_failuresInRow = 0;
};
