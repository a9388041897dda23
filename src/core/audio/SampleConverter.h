#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

struct soxr;

// Turns raw audio as an input device delivers it (any rate, any channel count, 8/16/32-bit
// integer or float samples, interleaved) into 16 kHz mono float samples. Channels are
// averaged, then libsoxr resamples. Keeps the resampler's state between calls, so
// successive buffers of one stream join without clicks; not thread-safe.
class SampleConverter {
public:
    static constexpr int targetRate = 16000;

    explicit SampleConverter(const QAudioFormat& input);
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    [[nodiscard]] const QAudioFormat& inputFormat() const { return m_input; }
    // False when the format cannot be converted (no channels, no rate, unknown sample
    // type, or the resampler refused it); error() says why.
    [[nodiscard]] bool isValid() const { return m_resampler != nullptr; }
    [[nodiscard]] QString error() const { return m_error; }

    // Room to reserve for the output of `frames` input frames at `rate`: the rate ratio
    // truncated, plus a margin of 16 frames for what the resampler holds back.
    [[nodiscard]] static std::size_t outputCapacity(std::size_t frames, int rate);

    // Converts the whole frames in `bytes`; a trailing partial frame is kept for the next
    // call. Returns nothing when the converter is invalid or resampling fails.
    [[nodiscard]] std::vector<float> convert(std::span<const char> bytes);

    // What the resampler still holds of the audio so far (a few milliseconds, its filter's
    // delay), for when no more input will come; afterwards the converter starts afresh.
    [[nodiscard]] std::vector<float> flush();

    // The largest absolute sample value, 0 for no samples.
    [[nodiscard]] static float peak(std::span<const float> samples);

private:
    void mixToMono(const char* frames, std::size_t count);

    QAudioFormat m_input;
    QString m_error;
    std::unique_ptr<soxr, void (*)(soxr*)> m_resampler;
    std::vector<float> m_mono;
    QByteArray m_partial;
};
