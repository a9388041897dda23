#include "platform/pulse/PulseServerCapture.h"

#include "audio/SampleConverter.h"
#include "audio/SampleStore.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

struct PulseServerCapture::State {
    enum class Phase { opening, running, failed, finished };

    std::shared_ptr<SampleStore> store;
    InputWatch::CaptureLost lost;
    std::atomic<bool> stopping {false};
    std::mutex lock;
    std::condition_variable changed;
    Phase phase = Phase::opening;
    QString error;

    void enter(Phase next, const QString& why = {})
    {
        {
            const std::lock_guard guard(lock);
            phase = next;
            if (!why.isEmpty())
                error = why;
        }
        changed.notify_all();
    }

    // Whether the phase left `from` within `timeout`.
    bool waitForPhaseAfter(Phase from, std::chrono::milliseconds timeout)
    {
        std::unique_lock guard(lock);
        return changed.wait_for(
            guard, timeout, [&] { return phase != from && phase != Phase::opening; });
    }
};

namespace {

using StreamHandle = std::unique_ptr<pa_simple, decltype(&pa_simple_free)>;

QString describe(int code)
{
    return QString::fromUtf8(pa_strerror(code));
}

void readUntilStopped(const std::shared_ptr<PulseServerCapture::State>& state)
{
    using Phase = PulseServerCapture::State::Phase;
    const pa_sample_spec format {PA_SAMPLE_FLOAT32NE, PulseServerCapture::sampleRate, 1};
    const std::size_t samplesPerRead = static_cast<std::size_t>(
        PulseServerCapture::sampleRate * PulseServerCapture::fragment.count() / 1000);
    const auto bytesPerRead = static_cast<std::uint32_t>(samplesPerRead * sizeof(float));
    // Without a fragment size the server hands over audio in two-second pieces.
    pa_buffer_attr attributes {};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.tlength = static_cast<std::uint32_t>(-1);
    attributes.prebuf = static_cast<std::uint32_t>(-1);
    attributes.minreq = static_cast<std::uint32_t>(-1);
    attributes.fragsize = bytesPerRead;
    int code = 0;
    StreamHandle stream(pa_simple_new(nullptr, "Quillvoice", PA_STREAM_RECORD, nullptr, "Dictation",
                            &format, nullptr, &attributes, &code),
        &pa_simple_free);
    if (!stream) {
        state->enter(Phase::failed, describe(code));
        return;
    }
    state->enter(Phase::running);
    std::vector<float> chunk(samplesPerRead);
    while (!state->stopping) {
        if (pa_simple_read(stream.get(), chunk.data(), bytesPerRead, &code) < 0) {
            if (!state->stopping && state->lost)
                state->lost(QStringLiteral("the sound server stopped delivering audio: %1")
                                .arg(describe(code)));
            break;
        }
        if (state->stopping || !state->store->isCapturing())
            continue;
        state->store->append(chunk, SampleConverter::peak(chunk));
    }
    // Freeing talks to the server, which may be the one stuck: still on this thread.
    stream.reset();
    state->enter(Phase::finished);
}

} // namespace

PulseServerCapture::PulseServerCapture(
    std::shared_ptr<State> state, std::thread reader, std::chrono::milliseconds timeout)
    : m_state(std::move(state))
    , m_reader(std::move(reader))
    , m_timeout(timeout)
{
}

std::variant<std::unique_ptr<ServerCapture>, QString> PulseServerCapture::open(
    std::shared_ptr<SampleStore> store, InputWatch::CaptureLost lost,
    std::chrono::milliseconds timeout)
{
    auto state = std::make_shared<State>();
    state->store = std::move(store);
    state->lost = std::move(lost);
    std::thread reader([state] { readUntilStopped(state); });
    if (!state->waitForPhaseAfter(State::Phase::opening, timeout)) {
        // The reader still waits for the server; it ends by itself should the server ever
        // answer, and keeps nothing.
        state->stopping = true;
        reader.detach();
        return QStringLiteral("the sound server did not answer");
    }
    bool failed = false;
    QString error;
    {
        const std::lock_guard guard(state->lock);
        failed = state->phase == State::Phase::failed;
        error = state->error;
    }
    if (failed) {
        reader.join();
        return error;
    }
    return std::unique_ptr<ServerCapture>(
        new PulseServerCapture(std::move(state), std::move(reader), timeout));
}

PulseServerCapture::~PulseServerCapture()
{
    m_state->stopping = true;
    if (m_state->waitForPhaseAfter(State::Phase::running, m_timeout))
        m_reader.join();
    else
        m_reader.detach();
}
