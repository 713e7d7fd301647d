// velk-update started the way a careless parent or a tight limit leaves a
// process: standard descriptors closed, or less memory than the firmware file
// needs. The update must neither send anything but frames to the device nor
// end any other way than with its error record and status 1.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/build_emulator.hpp"
#include "support/child_process.hpp"
#include "support/command_of.hpp"
#include "support/firmware_file.hpp"
#include "support/open_descriptors.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"
#include "support/velk_update_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_sim::Command;
using velk_update::testing::ChildOptions;
using velk_update::testing::mask_times;
using velk_update::testing::run_child;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

// /bin/sh's arguments to run `script` with velk-update's command words after
// it (the script starts them as "$0" "$@"), then `args`.
std::vector<std::string> shell_args(const std::string& script,
                                    const std::vector<std::string>& args) {
  std::vector<std::string> words = {"-c", script};
  const auto command = velk_update::testing::velk_update_command();
  words.insert(words.end(), command.begin(), command.end());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

// The lowest descriptor number through which any other process has `port`
// open; INT_MAX when none has.
int lowest_descriptor_of_others(const std::string& port) {
  int lowest = INT_MAX;
  for (const auto& [pid, fd] : velk_update::testing::descriptors_of_others(port)) {
    lowest = std::min(lowest, fd);
  }
  return lowest;
}

struct ClosedCase {
  const char* name;
  // Shell redirections; the harness starts the shell with standard input
  // closed, so the cases that keep it give it one.
  const char* redirect;
  bool out_open;
  bool err_open;
};

TEST(HostileProcess, ClosedStandardDescriptorsNeverBecomeThePort) {
  const ClosedCase cases[] = {
      {"standard input", "<&-", true, true},
      {"standard output", "</dev/null >&-", false, true},
      {"standard error", "</dev/null 2>&-", true, false},
      {"all three", "<&- >&- 2>&-", false, false},
  };
  const ScratchDir dir("velk-hostile");
  const std::string firmware = (dir / "image.bin").string();
  const std::vector<std::uint8_t> image = velk_update::testing::write_firmware_file(firmware, 1000);

  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = SimulatedPort::start();
    ASSERT_TRUE(sim) << sim.error();
    velk_sim::SimDevice& device = sim->device();
    // Looked at once, while the device erases: the port is open by then.
    std::atomic<int> port_descriptor{-1};
    sim->at_frame(Command::EraseSwap, 1,
                  [&] { port_descriptor = lowest_descriptor_of_others(sim->pty()); });

    ChildOptions child;
    child.args =
        shell_args(std::string("exec \"$0\" \"$@\" ") + c.redirect, {sim->pty(), firmware});
    child.env = {"LOG=info"};
    child.limit = 30s;
    const auto run = run_child("/bin/sh", child);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_GE(port_descriptor.load(), 3);
    EXPECT_EQ(run.out, c.out_open ? "Update complete, shut down to finalize\n" : "");
    if (c.err_open) {
      EXPECT_THAT(run.err, ::testing::HasSubstr("Erasing"));
    } else {
      EXPECT_EQ(run.err, "");
    }
    EXPECT_EQ(device.region(), image);
    EXPECT_TRUE(device.reset_scheduled());
    EXPECT_THAT(sim->commands(), ::testing::ElementsAreArray(velk_update::testing::update_commands(
                                     (image.size() + 31) / 32)));
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define VELK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_ADDRESS_SANITIZER 1
#endif
#endif

TEST(HostileProcess, FirmwareLargerThanTheMemoryAllowedIsAReadError) {
#ifdef VELK_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
#endif
  // qemu-user maps a 128 MiB translation buffer of its own before the program
  // starts; an arm64 machine runs the program with the whole limit.
  if (!velk_update::testing::build_emulator().empty()) {
    GTEST_SKIP() << "the emulator's own memory does not fit the address-space limit";
  }
  const ScratchDir dir("velk-hostile");
  // A file that says how large it is, and one that never ends.
  const std::string sparse = (dir / "sparse.bin").string();
  std::ofstream(sparse, std::ios::binary).put('\0');
  fs::resize_file(sparse, std::uintmax_t{1} << 30);

  // (A device such as /dev/zero is refused before it is read.)
  struct Case {
    const char* script;
    std::string firmware;
  };
  const Case cases[] = {
      {"ulimit -v 150000 && exec \"$0\" \"$@\"", sparse},
      {"ulimit -v 150000 && yes | \"$0\" \"$@\"", "/dev/stdin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ChildOptions child;
    // 150 MB of address space: the program itself needs a fraction of it.
    child.args = shell_args(c.script, {"/dev/velk-never-opened", c.firmware});
    child.limit = 30s;
    const auto run = run_child("/bin/sh", child);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(mask_times(run.err),
              "[<time> ERROR update_tool] Error during update process:\n"
              "    TransportError(IoError(Os { code: 12, kind: OutOfMemory, message: \"Cannot "
              "allocate memory\" }))\n");
  }
}

}  // namespace
