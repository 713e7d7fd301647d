// Who has a port open, from one walk over /proc, against children that hold
// a pseudo-terminal in the ways programs do: plainly, as its other end, as
// another user, and with a great many descriptors.

#include "serial/process_scan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "sim/pty.hpp"
#include "support/holding_child.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;
using testing::HoldingChild;

struct stat node_of(const std::string& path) {
  struct stat node{};
  EXPECT_EQ(::stat(path.c_str(), &node), 0);
  return node;
}

bool open_plainly(const std::string& port) {
  return ::open(port.c_str(), O_RDWR | O_NOCTTY) >= 0;
}

// Runs `check` in a child and returns whether it passed.
bool in_child(const std::function<bool()>& check) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(check() ? 0 : 1);
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool become_nobody() {
  return ::setgid(65534) == 0 && ::setuid(65534) == 0;
}

TEST(ProcessScan, NamesWhoHasThePortOpenButNotItsOtherEnd) {
  auto port = velk_sim::Pty::open();
  auto other = velk_sim::Pty::open();
  ASSERT_TRUE(port && other);
  const std::string path = port->port();
  const int master = port->master();
  // A forgotten cat, and a terminal emulator that holds the master and the
  // slave, as the tests' device does; one on the other port too.
  const HoldingChild cat("cat", -1, [&] { return open_plainly(path); });
  const HoldingChild emulator("emulator", master, [&] { return open_plainly(path); });
  const HoldingChild elsewhere("screen", -1, [&] { return open_plainly(other->port()); });
  ASSERT_TRUE(cat.ready() && emulator.ready() && elsewhere.ready());

  const struct stat ports[] = {node_of(path), node_of(other->port()), node_of("/dev/zero")};
  ProcessScanOptions options;
  options.skip_pid = ::getpid();
  // What is found, not how fast: under an emulator or on a loaded machine the
  // walk may take longer than the programs allow it.
  options.budget_ns = 60'000'000'000;
  const ProcessScan scan = scan_processes(ports, options);
  ASSERT_EQ(scan.ports.size(), 3u);
  EXPECT_EQ(scan.ports[0].openers, (std::vector<PortOpener>{{cat.pid(), "cat"}}));
  EXPECT_EQ(scan.ports[1].openers, (std::vector<PortOpener>{{elsewhere.pid(), "screen"}}));
  EXPECT_FALSE(scan.cut_short);
  for (const PortUsers& users : scan.ports) EXPECT_EQ(users.session, std::nullopt);
}

TEST(ProcessScan, SaysWhenOtherUsersProcessesAreHidden) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  auto port = velk_sim::Pty::open();
  ASSERT_TRUE(port);
  const struct stat node = node_of(port->port());
  // Other users' descriptors are refused (EACCES) ...
  EXPECT_TRUE(in_child([&] {
    if (!become_nobody()) return false;
    return scan_processes(std::span(&node, 1), {}).hidden;
  }));
  // ... and under hidepid their processes are refused (EPERM), or not listed.
  const fs::path proc = fs::temp_directory_path() / ("velk-proc-" + std::to_string(::getpid()));
  fs::create_directories(proc);
  for (const char* hidepid : {"hidepid=1", "hidepid=2"}) {
    SCOPED_TRACE(hidepid);
    const bool mounted = in_child([&] {
      return ::unshare(CLONE_NEWNS) == 0 &&
             ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             ::mount("proc", proc.c_str(), "proc", 0, hidepid) == 0;
    });
    if (!mounted) {
      fs::remove(proc);
      GTEST_SKIP() << "cannot mount /proc here";
    }
    EXPECT_TRUE(in_child([&] {
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", proc.c_str(), "proc", 0, hidepid) != 0 || !become_nobody()) {
        return false;
      }
      ProcessScanOptions options;
      options.proc_root = proc;
      const ProcessScan scan = scan_processes(std::span(&node, 1), options);
      return scan.hidden && scan.ports[0].openers.empty();
    }));
  }
  fs::remove(proc);
}

TEST(ProcessScan, StopsAtItsBudgetAmongManyDescriptors) {
  auto port = velk_sim::Pty::open();
  ASSERT_TRUE(port);
  const std::string path = port->port();
  // Another user's process with far more descriptors than a budget of a
  // millisecond lets anyone look at, then the port.
  constexpr int kDescriptors = 15'000;
  const HoldingChild hoarder("hoarder", -1, [&] {
    const rlimit many{kDescriptors + 64, kDescriptors + 64};
    if (::setrlimit(RLIMIT_NOFILE, &many) != 0) return false;
    // The port last, after all the others; opened while still root.
    const int opened = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (opened < 0 || ::dup2(opened, kDescriptors + 32) < 0 || ::close(opened) != 0) return false;
    if (::geteuid() == 0 && !become_nobody()) return false;
    const int null = ::open("/dev/null", O_RDONLY);
    for (int i = 0; i < kDescriptors; ++i) {
      if (::dup(null) < 0) return false;
    }
    return true;
  });
  if (!hoarder.ready()) GTEST_SKIP() << "cannot hold that many descriptors here";

  const struct stat node = node_of(path);
  ProcessScanOptions options;
  options.budget_ns = 1'000'000;
  const ProcessScan cut = scan_processes(std::span(&node, 1), options);
  EXPECT_TRUE(cut.cut_short);

  // With time enough, the port is found among them.
  options.budget_ns = 60'000'000'000;
  const ProcessScan whole = scan_processes(std::span(&node, 1), options);
  EXPECT_FALSE(whole.cut_short);
  EXPECT_EQ(whole.ports[0].openers, (std::vector<PortOpener>{{hoarder.pid(), "hoarder"}}));
}

}  // namespace
}  // namespace velk_update
