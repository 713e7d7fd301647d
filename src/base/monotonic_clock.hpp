#pragma once

// The POSIX monotonic clock in plain nanoseconds, the unit deadlines are kept
// in, and back to the timespec that ppoll waits with.

#include <time.h>

#include <cstdint>

namespace velk_update {

inline std::int64_t monotonic_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline timespec timespec_from_ns(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace velk_update
