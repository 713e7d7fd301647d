#include "byte_mode/byte_mode.hpp"

#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/capture_logger.hpp"

namespace velk_update {
namespace {

TEST(ByteMode, Smoke) {
  auto& logger = testing::capture_logger();
  auto device = velk_sim::SimDevice::start();
  ASSERT_TRUE(device);
  {
    auto mode = ByteMode::open((*device)->port());
    ASSERT_TRUE(mode) << mode.error().to_string();
    EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  }
  for (const auto& r : logger.take()) std::cout << ::testing::PrintToString(r) << "\n";
}

}  // namespace
}  // namespace velk_update
