/*
 * Works out how many nanoseconds one tick of an event timestamp is worth. The answer sits in one
 * static value shared by all the functions: the first non-zero timestamp settles it, and later
 * ones change nothing until a reset.
 */
#include "keys/EventClock.h"

#include <array>
#include <cmath>
#include <ctime>
#include <limits>

namespace EventClock {
namespace {

std::optional<double>& unit()
{
    static std::optional<double> nanos;
    return nanos;
}

std::chrono::nanoseconds monotonicClock()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace

std::optional<double> nanosPerTick()
{
    return unit();
}

void calibrate(quint64 timestamp)
{
    if (unit() || timestamp == 0)
        return;
    calibrate(timestamp, monotonicClock());
}

void calibrate(quint64 timestamp, std::chrono::nanoseconds monotonicNow)
{
    if (unit() || timestamp == 0)
        return;
    // Nanoseconds, microseconds, milliseconds: the unit whose reading of the clock lies
    // closest to the timestamp is the one the timestamp counts in.
    static constexpr std::array<double, 3> candidates{1.0, 1'000.0, 1'000'000.0};
    const double now = static_cast<double>(monotonicNow.count());
    const double stamp = static_cast<double>(timestamp);
    double best = candidates.front();
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double nanos : candidates) {
        // With the clock at 5000 s, a stamp of 5000000 is billions away from the nanosecond and
        // microsecond readings but matches the millisecond one exactly, so 1000000 is kept.
        const double distance = std::abs(stamp - now / nanos);
        if (distance < bestDistance) {
            best = nanos;
            bestDistance = distance;
        }
    }
    unit() = best;
}

void reset()
{
    unit().reset();
}

} // namespace EventClock
