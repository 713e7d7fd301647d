// An image just over 16 MiB, half a million writes, against the simulated
// device at full speed: every chunk must land at its offset, byte for byte.
// Past 16 MiB the offsets use all four bytes of their field, and the image
// ends in a one-byte chunk. The image is made from its offsets rather than
// kept, so this process holds it only in the device's region and in the one
// copy read back.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"

namespace {

using namespace std::chrono_literals;
using velk_update::testing::ChildOptions;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

constexpr std::size_t kImageSize = (std::size_t{16} << 20) + 33;

// Differs between chunks, so a chunk written at the wrong offset shows.
std::uint8_t image_byte(std::size_t offset) {
  const auto x = static_cast<std::uint32_t>(offset) * 2654435761u;
  return static_cast<std::uint8_t>((x >> 24) ^ (offset >> 5) ^ (offset >> 13));
}

TEST(LargeImage, SixteenMebibytesAndMoreLandByteExact) {
  const ScratchDir dir("velk-large");
  const std::string firmware = (dir / "image.bin").string();
  {
    std::ofstream file(firmware, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t base = 0; base < kImageSize; base += block.size()) {
      const std::size_t n = std::min(block.size(), kImageSize - base);
      for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<char>(image_byte(base + i));
      file.write(block.data(), static_cast<std::streamsize>(n));
    }
    ASSERT_TRUE(file) << "cannot write " << firmware;
  }

  velk_sim::Options options;
  options.region_capacity = kImageSize;
  options.keep_history = false;
  auto sim = SimulatedPort::start(options);
  ASSERT_TRUE(sim) << sim.error();
  velk_sim::SimDevice& device = sim->device();

  ChildOptions child;
  child.limit = 540s;
  const auto run = sim->update(firmware, child);

  EXPECT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Update complete, shut down to finalize\n");
  EXPECT_EQ(run.err, "");
  // EraseSwap, 524 290 writes, RequestReset, Disable.
  EXPECT_EQ(device.request_count(), (kImageSize + 31) / 32 + 3);
  EXPECT_TRUE(device.reset_scheduled());
  EXPECT_FALSE(device.in_byte_mode());

  const std::vector<std::uint8_t> region = device.region();
  ASSERT_EQ(region.size(), kImageSize);
  std::size_t first_wrong = kImageSize;
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < kImageSize; ++i) {
    if (region[i] != image_byte(i)) {
      if (wrong++ == 0) first_wrong = i;
    }
  }
  EXPECT_EQ(wrong, 0u) << "first wrong byte at offset " << first_wrong;
  std::cout << "[ info     ] " << (kImageSize + 31) / 32 << " writes in " << run.elapsed.count()
            << " ms\n";
}

}  // namespace
