// VELK_PROGRESS=auto in a real terminal: velk-update runs inside tmux against
// a device at the speed of its serial line, and the screen is read while it
// runs and after it ended. Skipped where tmux is not installed, and under
// Wine, whose console redraws a terminal on its own terms.

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/firmware_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"
#include "support/velk_update_program.hpp"

namespace {

using namespace std::chrono_literals;
using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::mask_times;
using velk_update::testing::Platform;
using velk_update::testing::run_child;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

// About two and a half seconds at 115200 baud: long enough to be seen mid-run
// with a rate, short enough to keep the test cheap.
constexpr std::size_t kImageSize = 16384;

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

class Tmux {
 public:
  Tmux(std::string program, std::filesystem::path socket)
      : program_(std::move(program)), socket_(std::move(socket)) {}
  ~Tmux() { (void)run({"kill-server"}); }

  ChildResult run(std::vector<std::string> args) const {
    ChildOptions options;
    options.args = {"-S", socket_.string(), "-f", "/dev/null"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.env = {"PATH=/usr/bin:/bin", "SHELL=/bin/sh", "TERM=xterm", "LANG=C.UTF-8"};
    options.limit = 10'000ms;
    return run_child(program_, options);
  }

  std::string screen() const { return run({"capture-pane", "-p", "-t", "velk"}).out; }
  // The screen with every line scrolled off it.
  std::string whole_screen() const {
    return run({"capture-pane", "-p", "-S", "-", "-t", "velk"}).out;
  }
  void resize(int columns) const {
    (void)run({"resize-window", "-t", "velk", "-x", std::to_string(columns)});
  }

 private:
  std::string program_;
  std::filesystem::path socket_;
};

// The command that runs velk-update in tmux, prints its status and stays.
std::string update_command(const std::string& environment, const std::string& port,
                           const std::string& image) {
  std::string command = "env " + environment + " LOG=info VELK_LOG_STYLE=never";
  for (const auto& word : velk_update::testing::velk_update_command()) {
    command += " " + shell_quoted(word);
  }
  command += " " + shell_quoted(port) + " " + shell_quoted(image);
  return command + "; echo status=$?; sleep 600";
}

TEST(ProgressTerminal, StatusLineRunsBelowTheRecordsAndLeavesNoTrace) {
  const std::string tmux_program = find_program("tmux");
  if (tmux_program.empty()) GTEST_SKIP() << "tmux is not installed";
  if (velk_update::testing::platform() == Platform::Wine) {
    GTEST_SKIP() << "Wine's console draws the terminal itself";
  }

  const ScratchDir dir("velk-tmux");
  const std::string image = (dir / "image.bin").string();
  velk_update::testing::write_firmware_file(image, kImageSize);

  velk_sim::Options options;
  options.wire_speed = true;
  auto sim = SimulatedPort::start(options);
  ASSERT_TRUE(sim) << sim.error();

  const std::string command = update_command("VELK_PROGRESS=auto", sim->name(), image);

  {
    const Tmux tmux(tmux_program, dir / "s");
    const ChildResult started =
        tmux.run({"new-session", "-d", "-s", "velk", "-x", "100", "-y", "30", command});
    ASSERT_EQ(started.status, 0) << started.err;

    // The line once the rate is known, e.g.
    // "velk-update:  40% (6560 of 16384 bytes), 6.2 KiB/s, 0:02 left".
    const std::regex status_line(
        R"(velk-update: +\d{1,2}% \(\d+ of 16384 bytes\), \d+\.\d KiB/s, 0:0\d left)");
    std::string mid_run;
    std::string last;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < give_up) {
      last = tmux.screen();
      if (last.find("status=") != std::string::npos) break;
      const auto lines = lines_of(last);
      if (mid_run.empty() && !lines.empty() && std::regex_match(lines.back(), status_line)) {
        mid_run = last;
      }
      std::this_thread::sleep_for(50ms);
    }

    std::cout << "mid-run screen:\n";
    for (const auto& line : lines_of(mid_run)) std::cout << line << "\n";
    ASSERT_FALSE(mid_run.empty()) << "no status line with a rate seen; last screen:\n" << last;
    // Below the records that came before it, each of them whole.
    const std::string masked = mask_times(mid_run);
    EXPECT_EQ(masked.substr(0, masked.find("velk-update:")),
              "[<time> INFO  update_tool] Reading binary\n"
              "[<time> INFO  update_tool] Opening serial port\n"
              "[<time> INFO  velk_update] Erasing update region\n"
              "[<time> INFO  velk_update] Writing update\n");

    // Gone at the end; the record written while it showed stands whole, and so
    // does the completion line.
    EXPECT_EQ(lines_of(mask_times(last)),
              (std::vector<std::string>{
                  "[<time> INFO  update_tool] Reading binary",
                  "[<time> INFO  update_tool] Opening serial port",
                  "[<time> INFO  velk_update] Erasing update region",
                  "[<time> INFO  velk_update] Writing update",
                  "[<time> INFO  velk_update] Requesting firmware update at next shutdown",
                  "Update complete, shut down to finalize",
                  "status=0",
              }));
  }
}

// Runs `command` in a 100-column window; once `cue` shows on the last line,
// makes the window narrower twice and wide again, a moment apart. The whole
// screen once the run ended, times masked.
std::vector<std::string> run_with_resizes(const std::string& tmux_program,
                                          const std::filesystem::path& socket,
                                          const std::string& command, const std::regex& cue,
                                          bool& cue_seen) {
  const Tmux tmux(tmux_program, socket);
  const ChildResult started =
      tmux.run({"new-session", "-d", "-s", "velk", "-x", "100", "-y", "30", command});
  EXPECT_EQ(started.status, 0) << started.err;
  cue_seen = false;
  std::string last;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < give_up) {
    last = tmux.screen();
    if (last.find("status=") != std::string::npos) break;
    const auto lines = lines_of(last);
    if (!cue_seen && !lines.empty() && std::regex_search(lines.back(), cue)) {
      cue_seen = true;
      for (const int columns : {60, 30, 100}) {
        tmux.resize(columns);
        std::this_thread::sleep_for(300ms);
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return lines_of(mask_times(tmux.whole_screen()));
}

// A window made narrower than the status line, then wide again, mid-run: the
// line follows the width and the run ends on the very screen it would have
// left without a status line.
TEST(ProgressTerminal, ResizedWindowKeepsNoStaleLine) {
  const std::string tmux_program = find_program("tmux");
  if (tmux_program.empty()) GTEST_SKIP() << "tmux is not installed";
  if (velk_update::testing::platform() == Platform::Wine) {
    GTEST_SKIP() << "Wine's console draws the terminal itself";
  }

  const ScratchDir dir("velk-tmux");
  const std::string image = (dir / "image.bin").string();
  velk_update::testing::write_firmware_file(image, kImageSize);
  velk_sim::Options options;
  options.wire_speed = true;

  auto with_line = SimulatedPort::start(options);
  ASSERT_TRUE(with_line) << with_line.error();
  bool line_seen = false;
  const std::vector<std::string> resized = run_with_resizes(
      tmux_program, dir / "s1", update_command("VELK_PROGRESS=auto", with_line->name(), image),
      std::regex(R"(^velk-update: +\d{1,2}% .*left)"), line_seen);
  EXPECT_TRUE(line_seen) << "no status line seen before the resize";

  auto without_line = SimulatedPort::start(options);
  ASSERT_TRUE(without_line) << without_line.error();
  bool records_seen = false;
  const std::vector<std::string> plain = run_with_resizes(
      tmux_program, dir / "s2", update_command("VELK_PROGRESS=never", without_line->name(), image),
      std::regex("Writing update"), records_seen);
  EXPECT_TRUE(records_seen);

  EXPECT_EQ(resized, plain);
  EXPECT_EQ(plain.back(), "status=0");
}

}  // namespace
