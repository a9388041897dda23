#pragma once

#include <QtGlobal>

#include <chrono>
#include <optional>

// Key event timestamps come in whatever unit their source counts in (the X server
// counts milliseconds, evdev microseconds, some sources nanoseconds). The first
// timestamp seen is compared with the monotonic clock once to learn the unit, so that
// hold times can be taken from the events themselves rather than from when they were
// read. Used on the main thread only.
namespace EventClock {

// Nanoseconds per timestamp tick; absent until calibrated.
[[nodiscard]] std::optional<double> nanosPerTick();

// Learns the unit from this timestamp unless it is already known or the timestamp is 0.
void calibrate(quint64 timestamp);

// The same, against a given reading of the monotonic clock.
void calibrate(quint64 timestamp, std::chrono::nanoseconds monotonicNow);

// Forgets the unit, for a source that counts differently (and for tests).
void reset();

} // namespace EventClock
