/*
 * Converts device audio in two stages: whole frames are decoded and averaged into a mono scratch
 * buffer, which a libsoxr stream then resamples. The constructor either sets up that stream or
 * leaves an error text, and in the second case convert() and flush() return nothing. The bytes of
 * a cut frame and the resampler's history carry over between calls, so buffers must arrive in
 * stream order, with flush() after the last.
 */
#include "audio/SampleConverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

void deleteResampler(soxr* resampler)
{
    soxr_delete(resampler);
}

template <typename T> T load(const char* at)
{
    // A sample inside a byte buffer need not be aligned for T, so it is copied out instead of read
    // through a cast pointer.
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

float sampleAt(const char* at, QAudioFormat::SampleFormat format)
{
    // Integers are divided by the magnitude of their lowest value: an Int16 of -32768 gives -1.0,
    // 16384 gives 0.5. Float samples pass unscaled and may lie outside that range.
    switch (format) {
    case QAudioFormat::UInt8:
        return (static_cast<float>(load<std::uint8_t>(at)) - 128.0F) / 128.0F;
    case QAudioFormat::Int16:
        return static_cast<float>(load<std::int16_t>(at)) / 32768.0F;
    case QAudioFormat::Int32:
        // Divided in double because a float cannot hold every 32-bit integer exactly.
        return static_cast<float>(static_cast<double>(load<std::int32_t>(at)) / 2147483648.0);
    case QAudioFormat::Float:
        return load<float>(at);
    default:
        return 0.0F;
    }
}

} // namespace

SampleConverter::SampleConverter(const QAudioFormat& input)
    : m_input(input)
    , m_resampler(nullptr, &deleteResampler)
{
    if (input.sampleRate() <= 0 || input.channelCount() <= 0 || input.bytesPerSample() <= 0
        || input.sampleFormat() == QAudioFormat::Unknown) {
        m_error = QStringLiteral("unsupported audio format: %1 Hz, %2 channels, sample format %3")
                      .arg(input.sampleRate())
                      .arg(input.channelCount())
                      .arg(static_cast<int>(input.sampleFormat()));
        return;
    }
    soxr_error_t failure = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    // One channel whatever the device has, since mixing comes before resampling.
    soxr* resampler = soxr_create(input.sampleRate(), targetRate, 1, &failure, &io, nullptr, nullptr);
    if (failure || !resampler) {
        m_error = QStringLiteral("cannot resample from %1 Hz: %2")
                      .arg(input.sampleRate())
                      .arg(QString::fromUtf8(failure ? failure : "unknown error"));
        soxr_delete(resampler);
        return;
    }
    m_resampler.reset(resampler);
}

SampleConverter::~SampleConverter() = default;

std::size_t SampleConverter::outputCapacity(std::size_t frames, int rate)
{
    if (rate <= 0)
        return 16;
    // 500 frames at 48000 Hz give 166.67, truncated to 166, plus 16: room for 182 samples.
    return static_cast<std::size_t>(static_cast<double>(frames) * (double(targetRate) / rate)) + 16;
}

void SampleConverter::mixToMono(const char* frames, std::size_t count)
{
    const int channels = m_input.channelCount();
    const int sampleBytes = m_input.bytesPerSample();
    const QAudioFormat::SampleFormat format = m_input.sampleFormat();
    m_mono.resize(count);
    const char* at = frames;
    for (std::size_t i = 0; i < count; ++i) {
        float sum = 0.0F;
        for (int c = 0; c < channels; ++c, at += sampleBytes)
            sum += sampleAt(at, format);
        m_mono[i] = channels == 1 ? sum : sum / static_cast<float>(channels);
    }
}

std::vector<float> SampleConverter::convert(std::span<const char> bytes)
{
    if (!isValid())
        return {};
    const auto frameBytes = static_cast<std::size_t>(m_input.bytesPerFrame());
    // A buffer may end inside a frame; its start waits for the rest.
    std::span<const char> input = bytes;
    // Declared out here because `input` may point into it until the mixing below is done.
    QByteArray joined;
    if (!m_partial.isEmpty()) {
        joined = m_partial;
        joined.append(bytes.data(), static_cast<qsizetype>(bytes.size()));
        m_partial.clear();
        input = std::span<const char>(joined.constData(), static_cast<std::size_t>(joined.size()));
    }
    const std::size_t frames = input.size() / frameBytes;
    const std::size_t rest = input.size() - frames * frameBytes;
    // With 4-byte frames, 10 bytes give two frames and keep 2 bytes; 6 more bytes then join them
    // to make another two.
    if (rest > 0)
        m_partial = QByteArray(input.data() + frames * frameBytes, static_cast<qsizetype>(rest));
    if (frames == 0)
        return {};

    mixToMono(input.data(), frames);
    std::vector<float> output(outputCapacity(frames, m_input.sampleRate()));
    std::size_t used = 0;
    std::size_t produced = 0;
    if (soxr_process(m_resampler.get(), m_mono.data(), frames, &used, output.data(), output.size(),
            &produced)) {
        return {};
    }
    // Cuts the unused room off; early in a stream nothing may be left.
    output.resize(produced);
    return output;
}

std::vector<float> SampleConverter::flush()
{
    if (!isValid())
        return {};
    // The rest of this frame will not come, and its bytes would shift the next stream's samples.
    m_partial.clear();
    std::vector<float> tail;
    std::vector<float> block(1024);
    while (true) {
        std::size_t produced = 0;
        // Null input tells soxr that the stream has ended; it is then drained block by block until
        // nothing comes out.
        if (soxr_process(m_resampler.get(), nullptr, 0, nullptr, block.data(), block.size(), &produced)
            || produced == 0)
            break;
        tail.insert(tail.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(produced));
    }
    // After its end of input the resampler takes no more audio until it is cleared.
    soxr_clear(m_resampler.get());
    return tail;
}

float SampleConverter::peak(std::span<const float> samples)
{
    float peak = 0.0F;
    for (const float x : samples)
        peak = std::max(peak, std::abs(x));
    return peak;
}
