// velk-ports as a separate process: what reaches each stream, and the exit
// status, for each kind of command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/find_device_port.hpp"
#include "serial/list_ports.hpp"
#include "support/build_emulator.hpp"
#include "support/child_process.hpp"

namespace ports_tool {
namespace {

using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::run_child;

ChildResult run_ports(std::vector<std::string> args) {
  ChildOptions options;
  options.env = {"PATH=/usr/bin:/bin", "TERM=dumb"};
  // A cross build's program starts under the build's emulator.
  const std::string emulator = velk_update::testing::build_emulator();
  if (emulator.empty()) {
    options.args = std::move(args);
    return run_child(VELK_PORTS_PATH, options);
  }
  options.args = {VELK_PORTS_PATH};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return run_child(emulator, options);
}

TEST(VelkPortsProcess, StatusAndStreams) {
  const ChildResult help = run_ports({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("List the serial ports present")) << help.out;
  EXPECT_EQ(help.err, "");

  const ChildResult version = run_ports({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(version.out.starts_with("velk-ports ")) << version.out;

  for (const char* word : {"--bogus", "/dev/ttyACM0"}) {
    const ChildResult bad = run_ports({word});
    EXPECT_EQ(bad.status, 2) << word;
    EXPECT_EQ(bad.out, "") << word;
    EXPECT_TRUE(bad.err.starts_with("error: unexpected argument '")) << bad.err;
  }

  // This machine's own ports: 0 exactly when velk-update would find a device.
  const auto listing = velk_update::list_ports();
  ASSERT_TRUE(listing.has_value());
  const bool present = velk_update::first_device_port(listing.value()) != nullptr;
  const ChildResult listed = run_ports({});
  EXPECT_EQ(listed.status, present ? 0 : 1) << listed.out << listed.err;
  EXPECT_EQ(listed.err, "");
  EXPECT_NE(listed.out.find(present ? "velk-update without PORT takes " : "NoMicroPresent.\n"),
            std::string::npos)
      << listed.out;
}

}  // namespace
}  // namespace ports_tool
