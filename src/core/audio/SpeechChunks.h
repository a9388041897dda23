#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

// Finds places to cut a recording where nobody is speaking, so that no word is split:
// whole recordings are cut into pieces of bounded length for recognisers that cannot take
// long audio, and the live loop asks where the first finished stretch of speech ends.
// Pure functions over 16 kHz mono samples; nothing is kept between calls.
namespace SpeechChunks {

// 30 ms at 16 kHz: the unit of every level measurement and of every cut.
inline constexpr std::size_t frameLength = 480;
inline constexpr double maxSeconds = 20;
inline constexpr double minSeconds = 6;
inline constexpr double liveMinSeconds = 4;
// A quiet stretch of this many frames (240 ms) ends a live piece at once.
inline constexpr std::size_t livePauseFrames = 8;

// A frame counts as speech when it rises this far above the recording's own background
// (its 10th-percentile frame level): 12 dB, clear of a steady room's flutter.
inline constexpr float speechOverBackground = 4.0F;
// Nothing quieter than this (about -60 dBFS) is speech, however still the background:
// digital silence and a muted input.
inline constexpr float speechFloor = 0.001F;
// Steady sound this loud goes on to the recogniser: only it can tell a held vowel from a hum.
inline constexpr float steadyButLoud = 0.03F;

// Half-open range of sample indices: start included, end excluded.
struct SampleRange {
    std::size_t start = 0;
    std::size_t end = 0;

    [[nodiscard]] std::size_t size() const { return end - start; }
    friend bool operator==(const SampleRange&, const SampleRange&) = default;
};

// Root mean square of each 480-sample frame; the last frame may be shorter.
[[nodiscard]] std::vector<float> frameLevels(std::span<const float> samples);

// The level below which a frame counts as quiet, derived from the recording itself so
// that it rises with the room's background noise; never below 0.003.
[[nodiscard]] float quietThreshold(std::span<const float> levels);

// Whether anything in the audio could be speech. False for digital silence and for a room's
// background with nothing rising above it, which recognisers are prone to turn into words;
// true for speech however softly spoken, and for any loud sound.
[[nodiscard]] bool hasSpeech(std::span<const float> samples);
// The same, from the audio's frameLevels() when the caller has them already.
[[nodiscard]] bool levelsHaveSpeech(std::span<const float> levels);

// Pieces covering all samples without gaps: each but the last lasts between minSeconds
// and maxSeconds, the last at most maxSeconds. No piece for no samples.
// Throws std::invalid_argument when rate is not positive, minSeconds is shorter than a
// frame or not below maxSeconds: such a call could never finish.
[[nodiscard]] std::vector<SampleRange> ranges(std::span<const float> samples, int rate = 16000,
    double maxSeconds = SpeechChunks::maxSeconds, double minSeconds = SpeechChunks::minSeconds);

// Where the first finished piece of the audio so far ends: at the first pause of 240 ms
// after minSeconds, or, once maxSeconds have gathered, at the best point before them.
// Absent while no cut is due. Same preconditions as ranges().
[[nodiscard]] std::optional<std::size_t> liveCut(std::span<const float> samples, int rate = 16000,
    double minSeconds = liveMinSeconds, double maxSeconds = SpeechChunks::maxSeconds);

} // namespace SpeechChunks
