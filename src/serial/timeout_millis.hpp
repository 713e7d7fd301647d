#pragma once

#include <chrono>
#include <cstdint>

namespace velk_update {

// Whole milliseconds of a read time-out, the sub-millisecond rest dropped,
// computed in unsigned 32-bit arithmetic as the device's serial drivers take
// it. A negative duration counts as zero.
std::uint32_t timeout_millis(std::chrono::nanoseconds timeout);

}  // namespace velk_update
