// VELK_PROGRESS as a log or a program reading a pipe meets it: standard error
// is no terminal. Whatever the value, the run's own output stays byte for byte
// what it is without the variable; "lines" only adds its lines.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/firmware_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"

namespace {

using velk_sim::Command;
using velk_sim::Reaction;
using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::mask_times;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

// Ten chunks: each acknowledgement is a tenth of the image.
constexpr std::size_t kImageSize = 320;

class Progress : public ::testing::Test {
 protected:
  void SetUp() override { velk_update::testing::write_firmware_file(image_, kImageSize); }

  // One update on a fresh device; `fail_write` > 0 refuses that write.
  ChildResult update(std::vector<std::string> env, std::size_t fail_write = 0) {
    auto sim = SimulatedPort::start();
    if (!sim) {
      ADD_FAILURE() << sim.error();
      return {};
    }
    if (fail_write != 0) {
      Reaction refused;
      refused.status = 226;
      sim->device().on_command(Command::WriteSwap, refused, fail_write);
    }
    env.push_back("LOG=info");
    ChildOptions options;
    options.env = std::move(env);
    ChildResult run = sim->update(image_, options);
    run.err = mask_times(run.err);
    return run;
  }

  const ScratchDir dir_{"velk-progress"};
  const std::filesystem::path image_ = dir_ / "image.bin";
};

std::string info(std::string_view target, std::string_view message) {
  return "[<time> INFO  " + std::string(target) + "] " + std::string(message) + "\n";
}

std::string tenths(int from, int to) {
  std::string out;
  for (int tenth = from; tenth <= to; ++tenth) {
    out += "velk-update: " + std::to_string(tenth * 10) + "% (" + std::to_string(tenth * 32) +
           " of 320 bytes)\n";
  }
  return out;
}

TEST_F(Progress, EveryValueLeavesTheRunsOwnOutputAsItIs) {
  const std::string head =
      info("update_tool", "Reading binary") + info("update_tool", "Opening serial port") +
      info("velk_update", "Erasing update region") + info("velk_update", "Writing update");
  const std::string tail = info("velk_update", "Requesting firmware update at next shutdown");
  const ChildResult plain = update({});
  ASSERT_EQ(plain.status, 0) << plain.err;
  ASSERT_EQ(plain.err, head + tail);

  const struct {
    const char* setting;
    std::string err;
  } cases[] = {
      {"VELK_PROGRESS=", head + tail},
      {"VELK_PROGRESS=never", head + tail},
      // Standard error is a pipe.
      {"VELK_PROGRESS=auto", head + tail},
      {"VELK_PROGRESS=lines", head + tenths(1, 10) + tail},
      // Warned about where the log filter's warnings go: first, before any record.
      {"VELK_PROGRESS=always",
       "warning: invalid VELK_PROGRESS value 'always', ignoring it\n" + head + tail},
  };
  for (const auto& c : cases) {
    const ChildResult run = update({c.setting});
    EXPECT_EQ(run.status, 0) << c.setting;
    EXPECT_EQ(run.out, plain.out) << c.setting;
    EXPECT_EQ(run.err, c.err) << c.setting;
  }
}

TEST_F(Progress, LinesStopAtTheFailureAndTheErrorRecordFollowsAsEver) {
  const ChildResult run = update({"VELK_PROGRESS=lines"}, 4);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, info("update_tool", "Reading binary") +
                         info("update_tool", "Opening serial port") +
                         info("velk_update", "Erasing update region") +
                         info("velk_update", "Writing update") + tenths(1, 3) +
                         "[<time> ERROR update_tool] Error during update process:\n"
                         "    DataError(LpmcuError(BadFlashPointer))\n");
}

}  // namespace
