#include "serial/timeout_millis.hpp"

namespace velk_update {

std::uint32_t timeout_millis(std::chrono::nanoseconds timeout) {
  const auto count = timeout.count();
  if (count <= 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(count) / 1'000'000'000u;
  const auto nanos = static_cast<std::uint32_t>(static_cast<std::uint64_t>(count) % 1'000'000'000u);
  // Wraps like the drivers' own 32-bit field would; no caller comes near it.
  return static_cast<std::uint32_t>(seconds) * 1000u + nanos / 1'000'000u;
}

}  // namespace velk_update
