// Who has a port open, from one walk over /proc, against children that hold
// a pseudo-terminal in the ways programs do: plainly, as its other end, as
// another user, with a great many descriptors, beside a file whose file
// system never answers, and in a devpts instance of their own.

#include "serial/process_scan.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/monotonic_clock.hpp"
#include "sim/pty.hpp"
#include "support/holding_child.hpp"
#include "support/stalled_fuse.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;
using testing::HoldingChild;
using testing::StalledFuse;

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

ProcessScanOptions without_budget() {
  ProcessScanOptions options;
  options.skip_pid = ::getpid();
  // What is found, not how fast: under an emulator or on a loaded machine the
  // walk may take longer than the programs allow it.
  options.budget_ns = 60'000'000'000;
  return options;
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
  const ProcessScan scan = scan_processes(ports, without_budget());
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

TEST(ProcessScan, FindsTheSmallHolderBeforeAProcessWithAHugeDescriptorTable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to raise another user's descriptor limit";
  auto port = velk_sim::Pty::open();
  ASSERT_TRUE(port);
  const std::string path = port->port();
  // Another user's process, started first (a lower PID, walked first in the
  // listing's order), with a table few walks get through in their time ...
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // As many as a container lets root give, up to 300 000.
  const rlim_t descriptors = std::min<rlim_t>(300'000, limit.rlim_max - 64);
  const HoldingChild hoarder("hoarder", -1, [&] {
    const rlimit many{descriptors + 64, descriptors + 64};
    const rlimit most{limit.rlim_max, limit.rlim_max};
    if ((::setrlimit(RLIMIT_NOFILE, &many) != 0 && ::setrlimit(RLIMIT_NOFILE, &most) != 0) ||
        !become_nobody()) {
      return false;
    }
    const int null = ::open("/dev/null", O_RDONLY);
    for (rlim_t i = 0; i < descriptors; ++i) {
      if (::dup(null) < 0) return false;
    }
    return true;
  });
  if (!hoarder.ready()) GTEST_SKIP() << "cannot hold that many descriptors here";
  // ... and a forgotten cat after it.
  const HoldingChild cat("cat", -1, [&] { return open_plainly(path); });
  ASSERT_TRUE(cat.ready());

  const struct stat node = node_of(path);
  const std::vector<PortOpener> found{{cat.pid(), "cat"}};
  ProcessScanOptions options = without_budget();
  const std::int64_t start = monotonic_now_ns();
  const ProcessScan whole = scan_processes(std::span(&node, 1), options);
  const std::int64_t whole_ns = monotonic_now_ns() - start;
  EXPECT_EQ(whole.ports[0].openers, found);

  // A quarter of what the whole walk took, most of it in the hoarder's
  // table, is time enough for everyone else.
  options.budget_ns = whole_ns / 4;
  const ProcessScan cut = scan_processes(std::span(&node, 1), options);
  EXPECT_EQ(cut.ports[0].openers, found) << "budget " << options.budget_ns / 1000 << " us";
}

// A process waiting on the stuck file cannot even be killed: each one started
// here is reaped only once the file system has been ended.
TEST(ProcessScan, NeverWaitsOnADescriptorWhoseFileSystemDoesNotAnswer) {
  StalledFuse stalled;
  if (!stalled.failure().empty()) GTEST_SKIP() << stalled.failure();
  auto port = velk_sim::Pty::open();
  ASSERT_TRUE(port);
  const std::string path = port->port();
  const HoldingChild cat("cat", -1, [&] { return open_plainly(path); });
  ASSERT_TRUE(cat.ready());
  const struct stat node = node_of(path);
  const std::string stuck = stalled.descriptor_path();

  // The file system is really stuck: stat() through the descriptor waits ...
  const pid_t looker = ::fork();
  if (looker == 0) {
    struct stat info{};
    ::_exit(::stat(stuck.c_str(), &info) == 0 ? 0 : 1);
  }
  // ... while the walk finds the port's holder past it. It runs in a child
  // so that a walk that waits fails here, long before the test's time-out.
  const pid_t walker = ::fork();
  if (walker == 0) {
    const ProcessScan scan = scan_processes(std::span(&node, 1), without_budget());
    ::_exit(!scan.cut_short && scan.ports[0].openers == std::vector<PortOpener>{{cat.pid(), "cat"}}
                ? 0
                : 1);
  }
  int walked = 0;
  for (int i = 0; i < 2000 && ::waitpid(walker, &walked, WNOHANG) == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int looked = 0;
  const bool looker_waits = ::waitpid(looker, &looked, WNOHANG) == 0;
  stalled.end();
  if (::waitpid(walker, &walked, WNOHANG) == 0) {
    ::waitpid(walker, &walked, 0);
    ADD_FAILURE() << "the walk waited on the stuck file";
  }
  if (looker_waits) ::waitpid(looker, &looked, 0);
  EXPECT_TRUE(looker_waits) << "stat() did not wait: the file system was not stuck";
  EXPECT_TRUE(WIFEXITED(walked) && WEXITSTATUS(walked) == 0) << "the holder was not found";
}

// The pseudo-terminal numbered as the port in a devpts instance of its own
// (a container's) is another terminal: its master is not the port's other
// end, and its session is not the port's.
TEST(ProcessScan, TellsDevptsInstancesApart) {
  auto port = velk_sim::Pty::open();
  ASSERT_TRUE(port);
  const std::string path = port->port();
  const std::string index = fs::path(path).filename().string();
  const struct stat node = node_of(path);
  // With the port open, in a mount namespace of its own with a new instance
  // at /dev/pts, as a container has: masters up to the port's number, that
  // one held, and its slave open too (as a terminal emulator has it).
  const HoldingChild other("other", -1, [&] {
    if (!open_plainly(path) || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("devpts", "/dev/pts", "devpts", 0, "newinstance,ptmxmode=0666,mode=0620") != 0) {
      return false;
    }
    const unsigned long wanted = std::strtoul(index.c_str(), nullptr, 10);
    for (unsigned long i = 0; i <= wanted; ++i) {
      const int master = ::open("/dev/pts/ptmx", O_RDWR | O_NOCTTY);
      int unlock = 0;
      unsigned int number = 0;
      if (master < 0 || ::ioctl(master, TIOCSPTLCK, &unlock) != 0 ||
          ::ioctl(master, TIOCGPTN, &number) != 0) {
        return false;
      }
      if (number == wanted) return open_plainly(path);
    }
    return false;
  });
  if (!other.ready()) GTEST_SKIP() << "cannot mount a devpts instance of its own here";
  // A session on that instance's terminal with the port's number.
  const std::string twin = "/proc/" + std::to_string(other.pid()) + "/root" + path;
  const HoldingChild session("session", -1,
                             [&] { return ::setsid() >= 0 && ::open(twin.c_str(), O_RDWR) >= 0; });
  ASSERT_TRUE(session.ready());
  const struct stat twin_node = node_of(twin);
  ASSERT_EQ(twin_node.st_rdev, node.st_rdev);
  ASSERT_NE(twin_node.st_dev, node.st_dev);

  const struct stat ports[] = {node, twin_node};
  const ProcessScan scan = scan_processes(ports, without_budget());
  // The other instance's master does not make its holder the port's other
  // end; on its own instance it does.
  EXPECT_EQ(scan.ports[0].openers, (std::vector<PortOpener>{{other.pid(), "other"}}));
  EXPECT_EQ(scan.ports[0].session, std::nullopt);
  // In a chroot, the other instance's terminal shows as a path below the
  // chroot's folder (its mount lies there, seen from its namespace's root),
  // which the walk, following only /dev paths, does not look at.
  const fs::path fds = "/proc/" + std::to_string(session.pid()) + "/fd";
  for (const fs::directory_entry& fd : fs::directory_iterator(fds)) {
    struct stat held{};
    if (::stat(fd.path().c_str(), &held) != 0 || held.st_rdev != twin_node.st_rdev ||
        held.st_dev != twin_node.st_dev) {
      continue;
    }
    const std::string link = fs::read_symlink(fd.path()).string();
    if (!link.starts_with("/dev/")) GTEST_SKIP() << "the session's terminal shows as " << link;
  }
  EXPECT_EQ(scan.ports[1].openers, (std::vector<PortOpener>{{session.pid(), "session"}}));
  EXPECT_EQ(scan.ports[1].session, session.pid());
}

}  // namespace
}  // namespace velk_update
