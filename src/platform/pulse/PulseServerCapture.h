#pragma once

#include "audio/InputWatch.h"

#include <chrono>
#include <memory>
#include <thread>
#include <variant>

class SampleStore;

// A record stream of our own on the PulseAudio server's default input, through libpulse's
// simple API: the server resamples to 16 kHz mono float, and a thread of the capture's own
// reads it in fragments of `fragment` (pa_simple_read blocks, so it can never run on a
// thread that has to answer anything else).
class PulseServerCapture final : public ServerCapture {
public:
    static constexpr int sampleRate = 16000;
    // Short enough for the level meter and for a stop that ends at the next read.
    static constexpr std::chrono::milliseconds fragment {20};

    // Opens the stream on a new reader thread and waits at most `timeout` for the server.
    [[nodiscard]] static std::variant<std::unique_ptr<ServerCapture>, QString> open(
        std::shared_ptr<SampleStore> store, InputWatch::CaptureLost lost,
        std::chrono::milliseconds timeout);
    // Waits at most the open's timeout for the reader; one stuck in the server is left
    // behind, dropping whatever it still reads.
    ~PulseServerCapture() override;

    struct State;

private:
    PulseServerCapture(
        std::shared_ptr<State> state, std::thread reader, std::chrono::milliseconds timeout);

    std::shared_ptr<State> m_state;
    std::thread m_reader;
    std::chrono::milliseconds m_timeout;
};
