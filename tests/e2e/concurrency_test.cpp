// Two velk-update runs started on one port at the same moment: the port is
// held exclusively, so one of them updates the device and the other is
// refused at open without sending a byte or disturbing the first.

#include <chrono>
#include <cstdint>
#include <future>
#include <regex>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/command_of.hpp"
#include "support/firmware_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"
#include "support/system_lock_directory.hpp"
#include "support/velk_update_program.hpp"

namespace {

using namespace std::chrono_literals;
using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::expected;
using velk_update::testing::mask_times;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

TEST(Concurrency, SecondRunOnAHeldPortIsRefusedAndTheFirstCompletes) {
  if (!expected().exclusive_open) GTEST_SKIP() << "this system opens a port twice";
  const ScratchDir dir("velk-concurrency");
  // 256 writes with 2 ms before every answer hold the port for over half a
  // second, far longer than two processes take to start side by side.
  const auto firmware = dir / "image.bin";
  const std::vector<std::uint8_t> image = velk_update::testing::write_firmware_file(firmware, 8192);

  velk_sim::Options options;
  options.latency = 2ms;
  auto sim = SimulatedPort::start(options);
  ASSERT_TRUE(sim) << sim.error();
  velk_sim::SimDevice& device = sim->device();

  ChildOptions child;
  child.env = {"LOG=info"};
  child.limit = 30s;
  auto first = std::async(std::launch::async, [&] { return sim->update(firmware, child); });
  auto second = std::async(std::launch::async, [&] { return sim->update(firmware, child); });
  const std::vector<ChildResult> runs = {first.get(), second.get()};

  const bool first_won = runs[0].status == 0;
  const ChildResult& winner = runs[first_won ? 0 : 1];
  const ChildResult& loser = runs[first_won ? 1 : 0];

  EXPECT_EQ(winner.status, 0);
  EXPECT_EQ(winner.out, "Update complete, shut down to finalize\n");
  EXPECT_THAT(winner.err, ::testing::Not(::testing::HasSubstr("ERROR")));

  EXPECT_FALSE(loser.timed_out);
  EXPECT_EQ(loser.status, 1);
  EXPECT_EQ(loser.out, "");
  // The first run's lock file turns the second away, naming the first run;
  // without a lock directory root passes the terminal's exclusive flag and
  // meets flock, while anyone else is turned away by the flag already.
  const auto lock_dir = velk_update::testing::system_lock_directory();
  const std::string refusal =
      lock_dir ? "Device or resource busy (locked by process <pid> through " +
                     (*lock_dir / velk_update::uucp_lock_name(device.port())).string() + ")"
      : ::geteuid() == 0 ? "Resource temporarily unavailable"
                         : "Device or resource busy";
  const std::string loser_err = std::regex_replace(
      mask_times(loser.err), std::regex("locked by process [0-9]+"), "locked by process <pid>");
  EXPECT_EQ(loser_err,
            "[<time> INFO  update_tool] Reading binary\n"
            "[<time> INFO  update_tool] Opening serial port\n"
            "[<time> ERROR update_tool] Error during update process:\n"
            "    TransportError(SerialPortError(Error { kind: NoDevice, description: \"" +
                refusal + "\" }))\n");

  // Exactly one update reached the device, whole and in order.
  EXPECT_THAT(sim->commands(), ::testing::ElementsAreArray(
                                   velk_update::testing::update_commands(image.size() / 32)));
  EXPECT_EQ(device.region(), image);
  EXPECT_TRUE(device.reset_scheduled());
}

}  // namespace
