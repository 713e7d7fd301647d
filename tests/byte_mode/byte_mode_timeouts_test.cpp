// The time-outs the program really uses, on a pseudo-terminal against the
// simulated device: the console's reply is drained until the line has been
// quiet for 100 ms, and every answer may take up to 5 s. The protocol around
// them is tested in-process (byte_mode_test); here only the values count.

#include <chrono>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "byte_mode/byte_mode.hpp"
#include "lib/device.hpp"
#include "sim/sim_device.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;
using velk_sim::Command;
using velk_sim::Reaction;
using velk_sim::SimDevice;

std::unique_ptr<SimDevice> start(velk_sim::Options options = {}) {
  auto device = SimDevice::start(std::move(options));
  EXPECT_TRUE(device) << device.error();
  return device ? std::move(device).value() : nullptr;
}

// A reply 20 ms after the command falls into the first 100 ms read and is
// drained; one a second late comes after the drain has ended and is what the
// first answer meets.
TEST(ByteModeTimeouts, ConsoleIsDrainedUntilQuietFor100ms) {
  struct Case {
    std::chrono::milliseconds reply_after;
    const char* erase;  // the first exchange's outcome; empty: success
  };
  const Case cases[] = {{20ms, ""}, {1000ms, "DataError(InvalidResponseData)"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply_after.count());
    velk_sim::Options options;
    options.console_reply = "byte mode\r\n";
    options.latency = c.reply_after;  // delays the answers too, far below 5 s
    auto device = start(options);
    ASSERT_TRUE(device);
    auto mode = ByteMode::open(device->port(), kDeviceBaudRate);
    ASSERT_TRUE(mode) << mode.error().to_string();
    auto erased = mode->send(Request::lpmcu(EraseSwap{}));
    EXPECT_EQ(erased ? std::string() : erased.error().to_string(), c.erase);
  }
}

Result<void, ByteModeError> erase_answered_after(std::chrono::seconds delay) {
  auto device = start();
  if (!device) return {};
  Reaction reaction;
  reaction.delay = delay;
  device->on_command(Command::EraseSwap, reaction);
  auto mode = ByteMode::open(device->port(), kDeviceBaudRate);
  EXPECT_TRUE(mode) << mode.error().to_string();
  if (!mode) return {};
  return mode->send(Request::lpmcu(EraseSwap{}));
}

TEST(ByteModeTimeouts, AnswerAfter4sIsAccepted) {
  auto erased = erase_answered_after(4s);
  EXPECT_TRUE(erased) << erased.error().to_string();
}

TEST(ByteModeTimeouts, AnswerAfter6sIsTooLate) {
  auto erased = erase_answered_after(6s);
  ASSERT_FALSE(erased);
  EXPECT_EQ(erased.error().to_string(),
            R"(TransportError(IoError(Custom { kind: TimedOut, error: "Operation timed out" })))");
}

}  // namespace
}  // namespace velk_update
