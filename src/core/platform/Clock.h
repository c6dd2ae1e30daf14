#pragma once

#include <cstdint>
#include <ctime>

// The monotonic clock: raw ticks and the ratio that turns them into
// nanoseconds. Ticks are nanoseconds of CLOCK_MONOTONIC, so the ratio is 1/1.

namespace quembral::platform::core::clock {

struct TimebaseInfo {
  std::uint32_t numer;
  std::uint32_t denom;
};

inline std::uint64_t AbsoluteTime() noexcept {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(ts.tv_nsec);
}

inline TimebaseInfo Timebase() noexcept { return TimebaseInfo{1, 1}; }

// Seconds between two tick counts, through the timebase.
inline double TicksToSeconds(std::uint64_t ticks) noexcept {
  TimebaseInfo tb = Timebase();
  return static_cast<double>(ticks) * tb.numer / tb.denom / 1e9;
}

}  // namespace quembral::platform::core::clock
