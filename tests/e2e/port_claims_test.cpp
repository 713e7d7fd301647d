// What a run leaves on a port and how it is turned away from one: a run ended
// by a signal gives back its lock file and exclusive flag, a port locked by
// another program is refused naming the lock's holder, and a port that is some
// session's terminal is refused before anything reaches it. Lock files,
// sessions and signals are the Linux build's; under Wine these skip.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "sim/sim_device.hpp"
#include "support/build_emulator.hpp"
#include "support/child_process.hpp"
#include "support/firmware_file.hpp"
#include "support/holding_child.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"
#include "support/system_lock_directory.hpp"
#include "support/velk_update_program.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velk_sim::Command;
using velk_update::UniqueFd;
using velk_update::testing::ChildOptions;
using velk_update::testing::ChildResult;
using velk_update::testing::HoldingChild;
using velk_update::testing::mask_times;
using velk_update::testing::Platform;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;
using velk_update::testing::system_lock_directory;
using velk_update::testing::write_firmware_file;

// Root opens a flagged terminal and reads the flag; anyone else is refused.
bool exclusive_flag_set(const std::string& port) {
  const UniqueFd fd(::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd && errno == EBUSY) return true;
  int set = 0;
  return fd && ::ioctl(fd.get(), TIOCGEXCL, &set) == 0 && set != 0;
}

// The temporary lock files in `dir`. Other programs' come and go within
// microseconds, so only those still there a moment later count.
std::set<std::string> lasting_staging_files(const fs::path& dir) {
  const auto list = [&] {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("LTMP.")) names.insert(name);
    }
    return names;
  };
  const std::set<std::string> first = list();
  if (first.empty()) return first;
  std::this_thread::sleep_for(200ms);
  std::set<std::string> lasting;
  for (const std::string& name : list()) {
    if (first.contains(name)) lasting.insert(name);
  }
  return lasting;
}

class PortClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    if (velk_update::testing::platform() == Platform::Wine) {
      GTEST_SKIP() << "lock files, sessions and these signals are the Linux build's";
    }
  }

  const ScratchDir dir_{"velk-claims"};
  const std::string firmware_ = (dir_ / "image.bin").string();
};

TEST_F(PortClaims, AnInterruptedRunGivesThePortBackAndTheNextRunCompletes) {
  const auto lock_dir = system_lock_directory();
  const std::vector<std::uint8_t> image = write_firmware_file(firmware_, 8192);

  // Every signal whose default ends the process: Ctrl-C, kill, a closed
  // terminal, Ctrl-\ (which dumps core where the system makes dumps) and
  // one of the many others.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(::strsignal(signal));
    auto sim = SimulatedPort::start();
    ASSERT_TRUE(sim) << sim.error();
    velk_sim::SimDevice& device = sim->device();
    const std::string& port = sim->pty();
    // Mid-update, while the run waits for an answer.
    sim->signal_at(Command::WriteSwap, 20, signal);
    const fs::path lock_file =
        lock_dir ? *lock_dir / velk_update::uucp_lock_name(port) : fs::path();

    ChildOptions child;
    child.limit = 30s;
    const ChildResult interrupted = sim->update(firmware_, child);
    // A run that ended before the signal says why.
    ASSERT_EQ(sim->signals_sent(), 1) << "status " << interrupted.status << ": " << interrupted.err;
    EXPECT_FALSE(interrupted.timed_out);
    EXPECT_EQ(interrupted.status, 128 + signal) << interrupted.err;
    EXPECT_EQ(interrupted.out, "");
    // Ended at once: no request after the signal, Disable included.
    EXPECT_EQ(device.frames().back().command(), Command::WriteSwap);
    EXPECT_FALSE(exclusive_flag_set(port));
    if (lock_dir) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file)));
      EXPECT_THAT(lasting_staging_files(*lock_dir), ::testing::IsEmpty());
    }

    const ChildResult next = sim->update(firmware_, child);
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(next.out, "Update complete, shut down to finalize\n");
    EXPECT_EQ(device.region(), image);
    EXPECT_TRUE(device.reset_scheduled());
    EXPECT_FALSE(exclusive_flag_set(port));
    if (lock_dir) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file)));
    }
  }
}

// A signal that arrives while the run puts its lock file in place (strace
// sends it at the link() that does so) finds the lock entered for the handler:
// nothing is left behind, and the next run completes.
TEST_F(PortClaims, ASignalWhileTheLockIsTakenLeavesNothingBehind) {
  const auto lock_dir = system_lock_directory();
  if (!lock_dir) GTEST_SKIP() << "no writable /run/lock or /var/lock";
  if (!velk_update::testing::build_emulator().empty()) {
    GTEST_SKIP() << "the emulator stands between strace and the program";
  }
  if (::access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "no strace here";
  write_firmware_file(firmware_, 256);

  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(::strsignal(signal));
    auto sim = SimulatedPort::start();
    ASSERT_TRUE(sim) << sim.error();
    const fs::path lock_file = *lock_dir / velk_update::uucp_lock_name(sim->pty());
    ChildOptions child;
    child.args = {"-f", "-qq",
                  "-o", "/dev/null",
                  "-e", "trace=link,linkat",
                  "-e", "inject=link,linkat:signal=" + std::to_string(signal) + ":when=1"};
    for (const std::string& word : velk_update::testing::velk_update_command()) {
      child.args.push_back(word);
    }
    child.args.insert(child.args.end(), {sim->pty(), firmware_});
    child.limit = 30s;
    const ChildResult interrupted = velk_update::testing::run_child("/usr/bin/strace", child);
    if (interrupted.status == 1 && interrupted.err.find("PTRACE") != std::string::npos) {
      GTEST_SKIP() << "strace may not trace here: " << interrupted.err;
    }
    EXPECT_EQ(interrupted.status, 128 + signal) << interrupted.err;
    EXPECT_TRUE(sim->device().received().empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file)));
    EXPECT_THAT(lasting_staging_files(*lock_dir), ::testing::IsEmpty());
    EXPECT_FALSE(exclusive_flag_set(sim->pty()));

    ChildOptions next;
    next.limit = 30s;
    EXPECT_EQ(sim->update(firmware_, next).status, 0);
  }
}

TEST_F(PortClaims, ASignalTheParentIgnoresStaysIgnored) {
  if (!velk_update::testing::build_emulator().empty()) {
    GTEST_SKIP() << "the emulator decides what the program inherits";
  }
  const std::vector<std::uint8_t> image = write_firmware_file(firmware_, 2048);
  auto sim = SimulatedPort::start();
  ASSERT_TRUE(sim) << sim.error();
  sim->signal_at(Command::EraseSwap, 1, SIGINT);

  // As a background job of a non-interactive shell, or under nohup.
  ChildOptions child;
  child.args = {"-c", "trap '' INT; exec \"$0\" \"$@\""};
  for (const std::string& word : velk_update::testing::velk_update_command()) {
    child.args.push_back(word);
  }
  child.args.insert(child.args.end(), {sim->pty(), firmware_});
  child.limit = 30s;
  const ChildResult run = velk_update::testing::run_child("/bin/sh", child);
  EXPECT_EQ(sim->signals_sent(), 1);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(sim->device().region(), image);
  EXPECT_EQ(sim->commands().back(), Command::Disable);
}

TEST_F(PortClaims, ALockedPortIsRefusedNamingTheLocksHolder) {
  const auto lock_dir = system_lock_directory();
  if (!lock_dir) GTEST_SKIP() << "no writable /run/lock or /var/lock";
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> plant;
    std::string holder;  // what the refusal says after "locked "
  };
  const long parent = ::getppid();
  const Case cases[] = {
      {"minicom's lock, its holder alive",
       [](const fs::path& at) {
         std::ofstream(at, std::ios::binary) << velk_update::testing::lock_text(::getppid());
       },
       "by process " + std::to_string(parent) + " through "},
      // Another user's FIFO would have hung the run inside open().
      {"a FIFO", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, "through "},
  };
  write_firmware_file(firmware_, 256);
  auto sim = SimulatedPort::start();
  ASSERT_TRUE(sim) << sim.error();
  const fs::path lock_file = *lock_dir / velk_update::uucp_lock_name(sim->pty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.plant(lock_file);
    ChildOptions child;
    child.limit = 10s;
    const ChildResult run = sim->update(firmware_, child);
    std::error_code ec;
    const bool still_there = fs::exists(fs::symlink_status(lock_file, ec));
    fs::remove(lock_file, ec);

    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(mask_times(run.err),
              "[<time> ERROR update_tool] Error during update process:\n"
              "    TransportError(SerialPortError(Error { kind: NoDevice, description: \"Device or "
              "resource busy (locked " +
                  c.holder + lock_file.string() + ")\" }))\n");
    EXPECT_TRUE(still_there);
  }
  EXPECT_TRUE(sim->device().received().empty());
}

// Opens `port` as a program that claims nothing does.
bool opens(const std::string& port) {
  return ::open(port.c_str(), O_RDWR | O_NOCTTY) >= 0;
}

// This process's descriptor on the master of the pseudo-terminal `pty`
// (/dev/pts/N), which the simulated device holds; -1 if none.
int master_of(const std::string& pty) {
  const std::string index = fs::path(pty).filename().string();
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    struct stat info{};
    if (::stat(entry.path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode) ||
        major(info.st_rdev) != 5 || minor(info.st_rdev) != 2) {
      continue;
    }
    std::ifstream fdinfo("/proc/self/fdinfo/" + entry.path().filename().string());
    for (std::string line; std::getline(fdinfo, line);) {
      if (line == "tty-index:\t" + index) return std::stoi(entry.path().filename().string());
    }
  }
  return -1;
}

// A process that opened the port and claims nothing (a forgotten `cat`, a
// script using a serial library's defaults) would take the device's answers:
// the port is refused, naming it. The other end of a pseudo-terminal is no
// such process.
TEST_F(PortClaims, APortAnotherProcessHasOpenIsRefusedNamingIt) {
  const std::vector<std::uint8_t> image = write_firmware_file(firmware_, 256);
  auto sim = SimulatedPort::start();
  ASSERT_TRUE(sim) << sim.error();
  ChildOptions child;
  child.limit = 10s;
  {
    const HoldingChild cat("cat", -1, [&] { return opens(sim->pty()); });
    ASSERT_TRUE(cat.ready());
    const ChildResult run = sim->update(firmware_, child);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(mask_times(run.err),
              "[<time> ERROR update_tool] Error during update process:\n"
              "    TransportError(SerialPortError(Error { kind: NoDevice, description: \"Port is "
              "open in process " +
                  std::to_string(cat.pid()) + " (cat)\" }))\n");
    EXPECT_TRUE(sim->device().received().empty());
  }
  {
    const int master = master_of(sim->pty());
    ASSERT_GE(master, 0);
    const HoldingChild emulator("emulator", master, [&] { return opens(sim->pty()); });
    ASSERT_TRUE(emulator.ready());
    const ChildResult run = sim->update(firmware_, child);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sim->device().region(), image);
  }
}

// A session whose controlling terminal is `port`, as a login or a shell on it
// has: a session leader that opens the terminal without O_NOCTTY.
class SessionOnPort {
 public:
  explicit SessionOnPort(const std::string& port) {
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::setsid() < 0 || ::open(port.c_str(), O_RDWR) < 0) ::_exit(1);
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(1);
    }
  }
  ~SessionOnPort() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  SessionOnPort(const SessionOnPort&) = delete;
  SessionOnPort& operator=(const SessionOnPort&) = delete;

  pid_t session() const { return pid_; }

  // Until the session runs on its terminal.
  bool wait_until_running() const {
    for (int i = 0; i < 500; ++i) {
      std::ifstream comm("/proc/" + std::to_string(pid_) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "sleep") return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
};

TEST_F(PortClaims, APortThatIsASessionsTerminalIsRefusedUntouched) {
  write_firmware_file(firmware_, 256);
  auto sim = SimulatedPort::start();
  ASSERT_TRUE(sim) << sim.error();

  const UniqueFd watch(::open(sim->pty().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(watch);
  termios before{};
  ASSERT_EQ(::tcgetattr(watch.get(), &before), 0);

  const SessionOnPort session(sim->pty());
  ASSERT_TRUE(session.wait_until_running());
  ChildOptions child;
  child.limit = 10s;
  const ChildResult run = sim->update(firmware_, child);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(mask_times(run.err),
            "[<time> ERROR update_tool] Error during update process:\n"
            "    TransportError(SerialPortError(Error { kind: NoDevice, description: \"Port is the "
            "controlling terminal of session " +
                std::to_string(session.session()) + "\" }))\n");
  EXPECT_TRUE(sim->device().received().empty());
  termios after{};
  ASSERT_EQ(::tcgetattr(watch.get(), &after), 0);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST_F(PortClaims, TheRunsOwnTerminalUnderAnotherNameIsRefused) {
  if (!velk_update::testing::build_emulator().empty()) {
    GTEST_SKIP() << "the emulator stands between the session and the program";
  }
  write_firmware_file(firmware_, 256);
  auto sim = SimulatedPort::start();
  ASSERT_TRUE(sim) << sim.error();

  // /dev/tty stands for the run's own terminal: the port, here, which the
  // session's leader took as its terminal by opening it.
  ChildOptions child;
  child.args = {"-w", "/bin/sh", "-c", "exec \"$0\" \"$@\" <>" + sim->pty()};
  for (const std::string& word : velk_update::testing::velk_update_command()) {
    child.args.push_back(word);
  }
  child.args.insert(child.args.end(), {"/dev/tty", firmware_});
  child.limit = 10s;
  const ChildResult run = velk_update::testing::run_child("/usr/bin/setsid", child);

  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(mask_times(run.err),
              ::testing::MatchesRegex(
                  "\\[<time> ERROR update_tool\\] Error during update process:\n"
                  "    TransportError\\(SerialPortError\\(Error \\{ kind: NoDevice, description: "
                  "\"Port is the controlling terminal of session [0-9]+\" \\}\\)\\)\n"));
  EXPECT_TRUE(sim->device().received().empty());
}

}  // namespace
