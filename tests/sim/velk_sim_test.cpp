// velk-sim as a separate process, the way end-to-end tests and people use it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "sim/host.hpp"
#include "support/build_emulator.hpp"

// POSIX leaves this declaration to the program; it is handed to posix_spawn so that the child
// inherits the test's environment.
extern char** environ;

namespace velk_sim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Host;

// A running velk-sim whose standard output is a pipe.
class SimProcess {
 public:
  explicit SimProcess(const std::vector<std::string>& args) {
    std::vector<std::string> command;
    // With an emulator, that becomes the program to start and velk-sim its first argument.
    // posix_spawn does not search PATH, so the first word has to be a path.
    if (std::string emulator = velk_update::testing::build_emulator(); !emulator.empty()) {
      command.push_back(std::move(emulator));
    }
    command.emplace_back(VELK_SIM_PATH);
    for (const auto& arg : args) command.push_back(arg);
    // The pointers refer to the strings in command, so they are collected only once it is
    // complete; growing it later could move the strings.
    std::vector<char*> argv;
    for (auto& arg : command) argv.push_back(arg.data());
    argv.push_back(nullptr);
    int out[2];
    // Leaves pid_ at -1 and stdout_ null, which the readers and the destructor check for.
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go, or rest() would never see the end of the
    // output.
    close(out[1]);
    stdout_ = fdopen(out[0], "r");
  }
  ~SimProcess() {
    // The check matters because kill(-1) would signal every process the user may signal. A child
    // still running after a failed assertion is killed and reaped here.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (stdout_ != nullptr) fclose(stdout_);
  }

  // Blocks until a line arrives and returns it without its newline; at the end of the output the
  // result is empty. One call takes at most 255 characters.
  std::string line() {
    char buffer[256] = {};
    if (stdout_ == nullptr || fgets(buffer, sizeof buffer, stdout_) == nullptr) return {};
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  std::string rest() {
    std::string text;
    // c is an int so that EOF stays distinct from a 0xFF byte.
    for (int c; stdout_ != nullptr && (c = fgetc(stdout_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

  // Exit status after SIGTERM, or -1.
  int terminate() {
    kill(pid_, SIGTERM);
    return wait();
  }
  int wait() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    // Once reaped, the number may go to another process, so the destructor must not signal it. A
    // child ended by a signal yields -1 rather than an exit status.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  std::FILE* stdout_ = nullptr;
};

// A file that cannot be opened reads as empty, so it shows up as a mismatch in the comparison.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(VelkSim, PrintsItsPortAndRecordsWhatItReceived) {
  // The process id keeps test runs going on at the same time out of each other's files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("velk-sim-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto region = dir / "region.bin";
  const auto log = dir / "frames.log";
  const auto received = dir / "received.bin";
  SimProcess sim({"--region", region.string(), "--log", log.string(), "--received",
                  received.string(), "--fail-request", "5:229", "--banner", "Velk\\x21\\r\\n"});
  const std::string port = sim.line();
  // rfind from position 0 can only match at the start, so this is a prefix test.
  ASSERT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;

  auto entered = Host::enter(port, 2s);
  ASSERT_TRUE(entered) << entered.error();
  Host host = std::move(entered).value();
  EXPECT_EQ(host.console(), "Velk!\r\n");
  const Bytes data = {'f', 'i', 'r', 'm'};
  EXPECT_EQ(host.exchange(testing::kEraseSwap)->status, 0);
  EXPECT_EQ(host.exchange(testing::write_swap(0, {'f', 'i'}))->status, 0);
  EXPECT_EQ(host.exchange(testing::write_swap(2, {'r', 'm'}))->status, 0);
  EXPECT_EQ(host.exchange(testing::kRequestReset)->status, 0);
  // The update is scheduled: the region is on disk before the answer came.
  EXPECT_EQ(file_text(region), "firm");
  // The fifth frame after the erase, two writes and the reset request, so it meets the scripted
  // 229.
  EXPECT_EQ(host.exchange(testing::kDisable)->status, 229);

  // The log and the received bytes are read only after the program has ended.
  EXPECT_EQ(sim.terminate(), 0);
  EXPECT_EQ(file_text(log), "6 3\n6 2 0 2\n6 2 2 2\n6 0\n5\n");
  EXPECT_EQ(file_text(region), "firm");
  // Every byte, from the console command on: the first frame follows it.
  const std::string bytes = file_text(received);
  // The 11 bytes of the command and the first 4 of the erase frame. The length is explicit because
  // of the zero bytes, and the literal is split after \x03 because the b would be read as another
  // hex digit.
  EXPECT_EQ(bytes.substr(0, 15), std::string("\x03"
                                             "byte_mode\r\x01\x06\x00\x00",
                                             15));
  std::filesystem::remove_all(dir);
}

TEST(VelkSim, HelpListsTheOptions) {
  SimProcess sim({"--help"});
  // Read to the end before waiting, so the child cannot block on a full pipe.
  const std::string help = sim.rest();
  EXPECT_EQ(sim.wait(), 0);
  for (const char* option :
       {"--wire-speed", "--no-spin", "--latency-us", "--fail-request", "--silent-at", "--hangup-at",
        "--endless-console", "--region", "--log", "--banner"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  SimProcess wrong({"--no-such-option"});
  EXPECT_EQ(wrong.wait(), 2);
}

}  // namespace
}  // namespace velk_sim
