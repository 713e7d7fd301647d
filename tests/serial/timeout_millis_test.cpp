/*
 * Pins down how a chrono duration is turned into a 32-bit millisecond count, at its rounding,
 * wrapping and negative edges.
 */
#include "serial/timeout_millis.hpp"

#include <chrono>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

using namespace std::chrono_literals;

TEST(TimeoutMillis, DropsTheSubMillisecondRestInUnsigned32BitArithmetic) {
  struct Case {
    std::chrono::nanoseconds timeout;
    std::uint32_t millis;
  };
  // Fractions are cut, not rounded: 1900us gives 1. A negative timeout gives 0 instead of
  // wrapping.
  const Case cases[] = {
      {0ns, 0},
      {999us, 0},
      {1900us, 1},
      {100ms, 100},
      {5s, 5000},
      {5s + 999999ns, 5000},
      // 4294968 s is 4294968000 ms, which wraps to 704 in 32 bits.
      {4294968s, 704},
      {-1s, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeout_millis(c.timeout), c.millis) << c.timeout.count() << " ns";
  }
}

}  // namespace
}  // namespace velk_update
