#pragma once

// The rate at which the device has lately been acknowledging bytes: the bytes
// gained over the last few seconds of samples. Over a window, rather than since
// the start, it follows a device that slows down, and the erase, however long,
// never counts as time spent writing.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace update_tool {

class TransferRate {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The bytes acknowledged so far, at `at`. Samples come in order of time.
  void sample(TimePoint at, std::uint64_t acknowledged);

  // Bytes per second over the samples held; absent until they span
  // kShortestSpan, so a first burst does not promise a rate the line cannot
  // keep.
  std::optional<double> bytes_per_second() const;

  static constexpr std::chrono::milliseconds kShortestSpan{500};

 private:
  struct Sample {
    TimePoint at;
    std::uint64_t acknowledged;
  };
  // Taken at most about ten times a second, so this holds some three seconds.
  static constexpr std::size_t kWindow = 32;

  std::array<Sample, kWindow> samples_{};
  std::size_t next_ = 0;   // where the next sample goes
  std::size_t count_ = 0;  // samples held, up to kWindow
};

}  // namespace update_tool
