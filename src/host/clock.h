#pragma once

#include "host/rounding.h"

// The PC clock: 18.2 ticks a second, counted from local midnight.
namespace tv::host {

inline constexpr double kTicksPerSecond = 18.2;
inline constexpr double kTickSeconds = 1.0 / kTicksPerSecond;

// Whole ticks since midnight at `seconds`. A reading a hair below a boundary, as sums of tick
// lengths come out, counts as on it.
inline double ticksAt(double seconds) { return wholeBelow(seconds * kTicksPerSecond + 1e-9); }

// The first tick boundary after `seconds`, in seconds since midnight.
inline double nextTickBoundary(double seconds) { return (ticksAt(seconds) + 1.0) * kTickSeconds; }

// The local time of day in seconds since midnight, to the nanosecond the system has.
double localSecondsSinceMidnight();

// Sleeps until a little past the next tick boundary, so that a clock read right after waking has
// moved on into the next tick; never a whole tick from now.
void sleepToNextTick();

}  // namespace tv::host
