/*
 * Splits audio at quiet spots and judges whether it holds speech, working on the loudness of
 * 480-sample frames. Both cutting functions turn seconds into samples, check the bounds, measure
 * the frames, derive a quiet threshold from them and place the cut on a frame boundary. The live
 * variant first looks for a long enough pause and falls back to the best cut only when the maximum
 * is reached. The speech test uses the same levels but its own limits, not the quiet threshold.
 */
#include "audio/SpeechChunks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace SpeechChunks {
namespace {

// Keeps the threshold above zero: levels are compared with a strict less-than, so in digital
// silence no frame would otherwise count as quiet.
constexpr float thresholdFloor = 0.003F;

// Rounds up, so a partial last frame counts: 481 samples make 2 frames.
std::size_t frameCount(std::size_t samples)
{
    return (samples + frameLength - 1) / frameLength;
}

std::size_t sampleCount(int rate, double seconds)
{
    return static_cast<std::size_t>(static_cast<double>(rate) * seconds);
}

// A minimum shorter than a frame could cut at a piece's own start and loop for ever.
void checkBounds(int rate, std::size_t minN, std::size_t maxN)
{
    if (rate <= 0)
        throw std::invalid_argument("SpeechChunks: rate must be positive");
    if (minN < frameLength)
        throw std::invalid_argument("SpeechChunks: the minimum must be at least one frame long");
    if (minN >= maxN)
        throw std::invalid_argument("SpeechChunks: the minimum must be below the maximum");
}

// The frame to cut at inside [first, end): the middle of the longest quiet run (the
// earliest on equal lengths), or else the quietest frame (the earliest on ties).
std::size_t bestCut(const std::vector<float>& levels, float threshold, std::size_t first,
    std::size_t end)
{
    // Bounds less than a frame apart can leave no whole frame between them; the cut then falls on
    // first.
    if (first >= end)
        return first;
    std::size_t bestStart = 0;
    std::size_t bestLength = 0;
    std::size_t runStart = first;
    std::size_t runLength = 0;
    std::size_t quietest = first;
    for (std::size_t i = first; i < end; ++i) {
        if (levels[i] < levels[quietest])
            quietest = i;
        if (levels[i] < threshold) {
            if (runLength == 0)
                runStart = i;
            ++runLength;
            if (runLength > bestLength) {
                bestLength = runLength;
                bestStart = runStart;
            }
        } else {
            runLength = 0;
        }
    }
    // A quiet run over frames 10 to 14 gives 10 + 5 / 2 = 12, and callers cut where that frame
    // begins.
    if (bestLength > 0)
        return bestStart + bestLength / 2;
    return quietest;
}

} // namespace

std::vector<float> frameLevels(std::span<const float> samples)
{
    std::vector<float> levels;
    levels.reserve(frameCount(samples.size()));
    for (std::size_t start = 0; start < samples.size(); start += frameLength) {
        const std::size_t length = std::min(frameLength, samples.size() - start);
        double sum = 0;
        for (const float x : samples.subspan(start, length))
            sum += static_cast<double>(x) * static_cast<double>(x);
        // Divides by the frame's real length, so a short last frame does not read as quieter than
        // it is.
        levels.push_back(static_cast<float>(std::sqrt(sum / static_cast<double>(length))));
    }
    return levels;
}

float quietThreshold(std::span<const float> levels)
{
    if (levels.empty())
        return thresholdFloor;
    std::vector<float> sorted(levels.begin(), levels.end());
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const float p10 = sorted[std::min(n / 10, n - 1)];
    const float median = sorted[n / 2];
    // The lower estimate wins: a median of 0.05 and a 10th percentile of 0.002 give min(0.015,
    // 0.006) = 0.006.
    return std::max(thresholdFloor, std::min(0.3F * median, 3.0F * p10));
}

bool hasSpeech(std::span<const float> samples)
{
    return levelsHaveSpeech(frameLevels(samples));
}

bool levelsHaveSpeech(std::span<const float> measured)
{
    if (measured.empty())
        return false;
    // A copy: finding the 10th percentile reorders it.
    std::vector<float> levels(measured.begin(), measured.end());
    const float peak = *std::max_element(levels.begin(), levels.end());
    if (peak >= steadyButLoud)
        return true;
    // Below ten frames this is index 0, the quietest frame. A single frame is thus measured
    // against four times itself and passes only through the loudness test above.
    const auto tenth = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 10);
    std::nth_element(levels.begin(), tenth, levels.end());
    return peak >= std::max(speechFloor, speechOverBackground * *tenth);
}

std::vector<SampleRange> ranges(std::span<const float> samples, int rate, double longest,
    double shortest)
{
    // The longest duration comes before the shortest here, while liveCut() takes them the other
    // way round.
    const std::size_t maxN = sampleCount(rate, longest);
    const std::size_t minN = sampleCount(rate, shortest);
    checkBounds(rate, minN, maxN);
    const std::size_t n = samples.size();
    if (n == 0)
        return {};
    if (n <= maxN)
        return {{0, n}};

    const std::vector<float> levels = frameLevels(samples);
    const float threshold = quietThreshold(levels);
    std::vector<SampleRange> result;
    std::size_t start = 0;
    while (true) {
        // start is a multiple of frameLength, so sample positions map straight to level indices.
        // More than maxN samples remain on each pass, which keeps the cut below n and the last
        // piece non-empty.
        const std::size_t first = (start + minN) / frameLength;
        const std::size_t end = std::min(levels.size(), (start + maxN) / frameLength);
        const std::size_t cut = bestCut(levels, threshold, first, end) * frameLength;
        result.push_back({start, cut});
        if (n - cut > maxN) {
            start = cut;
        } else {
            result.push_back({cut, n});
            return result;
        }
    }
}

std::optional<std::size_t> liveCut(std::span<const float> samples, int rate, double shortest,
    double longest)
{
    const std::size_t minN = sampleCount(rate, shortest);
    const std::size_t maxN = sampleCount(rate, longest);
    checkBounds(rate, minN, maxN);
    const std::size_t n = samples.size();
    if (n <= minN)
        return std::nullopt;

    const std::vector<float> levels = frameLevels(samples);
    const float threshold = quietThreshold(levels);
    // Quiet frames before the minimum do not count towards the pause.
    const std::size_t first = minN / frameLength;
    std::size_t runLength = 0;
    for (std::size_t i = first; i < levels.size(); ++i) {
        runLength = levels[i] < threshold ? runLength + 1 : 0;
        // With the eighth quiet frame at i = 212, the pause began at 205 and the cut lands in its
        // middle, at frame 209.
        if (runLength == livePauseFrames)
            return (i + 1 - livePauseFrames + livePauseFrames / 2) * frameLength;
    }
    if (n < maxN)
        return std::nullopt;
    const std::size_t end = std::min(levels.size(), maxN / frameLength);
    return bestCut(levels, threshold, first, end) * frameLength;
}

} // namespace SpeechChunks
