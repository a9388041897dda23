#pragma once

#include <cstddef>
#include <mutex>
#include <span>
#include <vector>

// The recorder's growing array of 16 kHz mono samples with the peak of the latest chunk
// and whether arriving audio is kept. Written by the audio thread, read by the main
// thread: one mutex guards all three and is held only to copy or append, never while
// converting, so readers never wait on the resampler.
class SampleStore {
public:
    // Empties the samples (keeping their storage) and sets whether audio is kept. The level
    // is left as it was until the next chunk arrives.
    void reset(bool capturing);

    [[nodiscard]] bool isCapturing() const;
    void setCapturing(bool capturing);

    // Adds a chunk and makes its peak the current level.
    void append(std::span<const float> chunk, float peak);
    // Adds what comes out while a capture stops (the resampler's tail): the recording gets
    // its last few milliseconds, while the level stays what it was when stop was asked.
    void appendKeepingLevel(std::span<const float> chunk);

    // A copy of the samples from `from` to the end; empty when `from` is at or past it.
    [[nodiscard]] std::vector<float> copy(std::size_t from = 0) const;
    [[nodiscard]] std::size_t count() const;
    [[nodiscard]] float level() const;

private:
    mutable std::mutex m_lock;
    std::vector<float> m_samples;
    float m_level = 0.0F;
    bool m_capturing = true;
};
