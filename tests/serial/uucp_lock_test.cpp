// The UUCP lock file in a lock directory of the test's own, on a pseudo-
// terminal standing in for the port, against locks as minicom leaves them.

#include "serial/uucp_lock.hpp"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "serial/signal_release.hpp"
#include "sim/pty.hpp"
#include "support/capture_logger.hpp"
#include "support/system_lock_directory.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;
using testing::lock_text;

std::string read_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A PID that existed and is gone: a child that has been reaped.
pid_t dead_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void clear_directory(const fs::path& dir) {
  for (const auto& old : fs::directory_iterator(dir)) fs::remove_all(old.path());
}

class UucpLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pty = velk_sim::Pty::open();
    ASSERT_TRUE(pty) << pty.error();
    pty_.emplace(std::move(pty).value());
    std::string pattern = (fs::temp_directory_path() / "velk-lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    lock_file_ = dir_ / uucp_lock_name(pty_->port());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Result<UucpLock, UucpLockHolder> take(const std::string& port) {
    const fs::path dirs[] = {dir_ / "missing", dir_};
    return UucpLock::take(port, dirs);
  }

  std::optional<velk_sim::Pty> pty_;
  fs::path dir_;
  fs::path lock_file_;
};

TEST(UucpLockName, PathBelowDevWithSlashesAsUnderscores) {
  EXPECT_EQ(uucp_lock_name("/dev/ttyACM0"), "LCK..ttyACM0");
  EXPECT_EQ(uucp_lock_name("/dev/pts/3"), "LCK..pts_3");
  EXPECT_EQ(uucp_lock_name("/dev/usb/tts/0"), "LCK..usb_tts_0");
}

TEST_F(UucpLockTest, HoldsThePidWhileTakenAndIsGoneAfter) {
  {
    auto lock = take(pty_->port());
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->path(), lock_file_.string());
    EXPECT_EQ(read_text(lock_file_), lock_text(::getpid()));
    // Only the lock itself is left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
  }
  EXPECT_FALSE(fs::exists(lock_file_));
}

TEST_F(UucpLockTest, EveryNameOfThePortTakesTheSameLock) {
  const fs::path alias = dir_ / "velk-0";
  fs::create_symlink(pty_->port(), alias);
  auto first = take(alias.string());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path(), lock_file_.string());
  auto second = take(pty_->port());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().path, lock_file_.string());
  EXPECT_EQ(second.error().pid, ::getpid());
}

TEST_F(UucpLockTest, AStaleLockIsReplaced) {
  write_text(lock_file_, lock_text(dead_pid()));
  auto lock = take(pty_->port());
  ASSERT_TRUE(lock);
  EXPECT_EQ(read_text(lock_file_), lock_text(::getpid()));
}

// Giving the lock back: the run removes its own name only while it leads to
// the file the run made, whatever else has happened to it, and once it has
// given it back the signal handler has nothing left to remove.
TEST_F(UucpLockTest, GivenBackByTheFilesIdentity) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& lock, const fs::path& dir)> before_release;
    std::function<void(const fs::path& lock)> after_release;
    std::optional<std::string> left;  // at the lock name in the end
    std::vector<std::string> records;
  };
  const std::string theirs = lock_text(::getppid());
  const auto replace = [theirs](const fs::path& lock) {
    fs::remove(lock);
    write_text(lock, theirs);
  };
  const Case cases[] = {
      {"hard links added by another user",
       [](const fs::path& lock, const fs::path& dir) {
         fs::create_hard_link(lock, dir / "one");
         fs::create_hard_link(lock, dir / "two");
       },
       nullptr,
       std::nullopt,
       {"Lock file " + lock_file_.string() +
        " had 3 links, 2 of them not made by this run; removed its own name"}},
      {"replaced by another program's lock",
       [&](const fs::path& lock, const fs::path&) { replace(lock); },
       nullptr,
       theirs,
       {}},
      {"the next run's lock, then a signal",
       nullptr,
       [&](const fs::path& lock) {
         replace(lock);
         signal_release::release_all();
       },
       theirs,
       {}},
  };
  auto& records = testing::capture_logger();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clear_directory(dir_);
    records.clear();
    auto lock = take(pty_->port());
    ASSERT_TRUE(lock);
    if (c.before_release) c.before_release(lock_file_, dir_);
    *lock = UucpLock();
    if (c.after_release) c.after_release(lock_file_);
    if (c.left) {
      EXPECT_EQ(read_text(lock_file_), *c.left);
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file_)));
    }
    std::vector<std::string> messages;
    for (const testing::Record& record : records.take()) messages.push_back(record.message);
    EXPECT_EQ(messages, c.records);
  }
}

// The faster of two runs that replace one stale lock at once, started while
// the slower one has judged the lock stale and not yet replaced it.
pid_t faster_run = -1;
int faster_ready[2] = {-1, -1};
int faster_may_end[2] = {-1, -1};
std::string race_port;
std::vector<fs::path> race_directories;

void start_faster_run() {
  faster_run = ::fork();
  if (faster_run == 0) {
    uucp_lock_testing::after_judged_stale = nullptr;
    auto lock = UucpLock::take(race_port, race_directories);
    const char taken = lock && !lock->path().empty() ? '1' : '0';
    (void)!::write(faster_ready[1], &taken, 1);
    char end = 0;
    (void)!::read(faster_may_end[0], &end, 1);
    lock = unexpected(UucpLockHolder{});
    ::_exit(0);
  }
  char taken = 0;
  if (::read(faster_ready[0], &taken, 1) != 1 || taken != '1') faster_run = -1;
}

TEST_F(UucpLockTest, TwoRunsReplacingOneStaleLockLeaveTheFasterOnesLockInPlace) {
  write_text(lock_file_, lock_text(dead_pid()));
  ASSERT_EQ(::pipe(faster_ready), 0);
  ASSERT_EQ(::pipe(faster_may_end), 0);
  race_port = pty_->port();
  race_directories = {dir_};
  uucp_lock_testing::after_judged_stale = start_faster_run;
  auto slower = UucpLock::take(race_port, race_directories);
  uucp_lock_testing::after_judged_stale = nullptr;
  ASSERT_GT(faster_run, 0);

  // The slower run finds the faster one's lock and is refused by it.
  ASSERT_FALSE(slower);
  EXPECT_EQ(slower.error().pid, faster_run);
  EXPECT_EQ(read_text(lock_file_), lock_text(faster_run));

  // The faster run's lock lasts as long as that run, and goes with it.
  (void)!::write(faster_may_end[1], "x", 1);
  int status = 0;
  ASSERT_EQ(::waitpid(faster_run, &status, 0), faster_run);
  EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file_)));
  for (const int fd : {faster_ready[0], faster_ready[1], faster_may_end[0], faster_may_end[1]}) {
    ::close(fd);
  }
}

// What another user may have left at the lock name, and whom it shows as the
// holder: only a regular file with one link, or two while its writer links it
// into place, is read for a PID.
struct PlantedEntry {
  const char* what;
  std::function<void(const fs::path& at, const fs::path& dir)> plant;
  bool held;
  bool names_pid;
};

std::vector<PlantedEntry> planted_entries() {
  const auto text = [](std::string content) {
    return [content](const fs::path& at, const fs::path&) { write_text(at, content); };
  };
  return {
      {"nothing", [](const fs::path&, const fs::path&) {}, false, false},
      {"a live PID", text(lock_text(::getppid())), true, true},
      {"a PID that is gone", text(lock_text(dead_pid())), false, false},
      {"a PID without padding", text("  " + std::to_string(::getppid()) + "\n"), true, true},
      {"an empty file", text(""), true, false},
      {"a garbled file", text("busy\n"), true, false},
      {"a PID with more after it", text(lock_text(::getppid()) + "x"), true, false},
      {"PID zero", text(lock_text(0)), true, false},
      {"a FIFO",
       [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, true,
       false},
      {"a directory", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, true,
       false},
      {"a symbolic link to a lock",
       [](const fs::path& at, const fs::path& dir) {
         write_text(dir / "elsewhere", lock_text(::getppid()));
         fs::create_symlink(dir / "elsewhere", at);
       },
       true, false},
      {"a dangling symbolic link",
       [](const fs::path& at, const fs::path& dir) { fs::create_symlink(dir / "missing", at); },
       true, false},
      // Another run's lock between its link into place and the removal of
      // the run's own name for it.
      {"a lock being linked into place",
       [](const fs::path& at, const fs::path& dir) {
         write_text(dir / "their-staging-name", lock_text(::getppid()));
         fs::create_hard_link(dir / "their-staging-name", at);
       },
       true, true},
      // Even a stale PID does not make someone else's file a lock to replace.
      {"a hard link to a file naming a gone PID",
       [](const fs::path& at, const fs::path& dir) {
         write_text(dir / "theirs", lock_text(dead_pid()));
         fs::create_hard_link(dir / "theirs", at);
       },
       true, false},
  };
}

TEST_F(UucpLockTest, HolderShowsWhatSitsAtTheLockName) {
  for (const PlantedEntry& entry : planted_entries()) {
    SCOPED_TRACE(entry.what);
    for (const auto& old : fs::directory_iterator(dir_)) fs::remove_all(old.path());
    entry.plant(lock_file_, dir_);
    const fs::path dirs[] = {dir_ / "missing", dir_};
    const std::optional<UucpLockHolder> holder = UucpLock::holder(pty_->port(), dirs);
    ASSERT_EQ(holder.has_value(), entry.held);
    if (!holder) continue;
    EXPECT_EQ(holder->path, lock_file_.string());
    EXPECT_EQ(holder->pid, entry.names_pid ? std::optional<long>(::getppid()) : std::nullopt);
  }
}

// What taking a lock could have changed in the directory: every entry's
// name, type, inode and link count, and a regular file's text.
std::string directory_fingerprint(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const auto& entry : fs::directory_iterator(dir)) {
    struct stat info{};
    if (::lstat(entry.path().c_str(), &info) != 0) continue;
    std::string line = entry.path().filename().string() + " " + std::to_string(info.st_mode) + " " +
                       std::to_string(info.st_ino) + " " + std::to_string(info.st_nlink);
    if (S_ISREG(info.st_mode)) line += " " + read_text(entry.path());
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string print;
  for (const std::string& line : lines) print += line + "\n";
  return print;
}

std::vector<std::string> staging_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("LTMP.")) names.push_back(name);
  }
  return names;
}

TEST_F(UucpLockTest, TakingMeetsPlantedEntriesWithoutTouchingThem) {
  // The lock must be readable by others whatever the umask says.
  const mode_t umask_before = ::umask(077);
  for (const PlantedEntry& entry : planted_entries()) {
    SCOPED_TRACE(entry.what);
    clear_directory(dir_);
    entry.plant(lock_file_, dir_);
    const std::string before = directory_fingerprint(dir_);
    auto lock = take(pty_->port());
    EXPECT_THAT(staging_files(dir_), ::testing::IsEmpty());
    if (entry.held) {
      ASSERT_FALSE(lock);
      EXPECT_EQ(lock.error().path, lock_file_.string());
      EXPECT_EQ(lock.error().pid,
                entry.names_pid ? std::optional<long>(::getppid()) : std::nullopt);
      EXPECT_EQ(directory_fingerprint(dir_), before);
      continue;
    }
    ASSERT_TRUE(lock);
    EXPECT_EQ(read_text(lock_file_), lock_text(::getpid()));
    struct stat info{};
    ASSERT_EQ(::lstat(lock_file_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(info.st_nlink, 1u);
    *lock = UucpLock();
    EXPECT_FALSE(fs::exists(fs::symlink_status(lock_file_)));
  }
  ::umask(umask_before);
}

TEST_F(UucpLockTest, AnUnprivilegedRunMeetsRootsEntriesTheSameWay) {
  if (::geteuid() != 0) GTEST_SKIP() << "planting entries as another user needs root";
  fs::permissions(dir_, fs::perms::all | fs::perms::sticky_bit);
  for (const PlantedEntry& entry : planted_entries()) {
    SCOPED_TRACE(entry.what);
    clear_directory(dir_);
    entry.plant(lock_file_, dir_);
    const long parent = ::getppid();
    // The lock is given back before the child ends. A root-owned stale lock
    // cannot be removed by nobody, who goes on without a lock file.
    const auto as_nobody = [&] {
      auto lock = take(pty_->port());
      if (!entry.held) return lock.has_value();
      if (lock || lock.error().path != lock_file_.string()) return false;
      return entry.names_pid ? lock.error().pid == parent : !lock.error().pid;
    };
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      ::_exit(as_nobody() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_THAT(staging_files(dir_), ::testing::IsEmpty());
  }
}

TEST_F(UucpLockTest, TemporaryNamesPlantedInAdvanceAreNeverWrittenThrough) {
  // Names a run could once be predicted to use: hard links to a file of
  // someone else's, and a FIFO.
  write_text(dir_ / "victim", "precious\n");
  for (pid_t pid = ::getpid(); pid < ::getpid() + 16; ++pid) {
    fs::create_hard_link(dir_ / "victim", dir_ / ("LTMP." + std::to_string(pid)));
  }
  ASSERT_EQ(::mkfifo((dir_ / ("LTMP." + std::to_string(::getpid() + 16))).c_str(), 0644), 0);
  const std::string before = directory_fingerprint(dir_);
  {
    auto lock = take(pty_->port());
    ASSERT_TRUE(lock);
    EXPECT_EQ(read_text(lock_file_), lock_text(::getpid()));
  }
  EXPECT_EQ(directory_fingerprint(dir_), before);
}

TEST_F(UucpLockTest, TheSignalHandlersReleaseRemovesTheLock) {
  auto lock = take(pty_->port());
  ASSERT_TRUE(lock);
  signal_release::release_all();
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(UucpLockTest, NoUsableDirectoryGoesOnWithoutALock) {
  const fs::path none[] = {dir_ / "missing", dir_ / "also-missing"};
  auto lock = UucpLock::take(pty_->port(), none);
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->path(), "");

  // A directory the user cannot write: root writes anywhere, so the check
  // runs as nobody in a child.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const auto take_unwritable = [&] {
    auto taken = take(pty_->port());
    return taken && taken->path().empty() && fs::is_empty(dir_);
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(take_unwritable());
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(take_unwritable() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A lock directory that is full (a small file system another user filled):
// the run says so once and goes on with the port's other claims.
TEST_F(UucpLockTest, AFullLockDirectoryIsWarnedAboutOnce) {
  const fs::path full = dir_ / "full";
  fs::create_directory(full);
  if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k,nr_inodes=8") != 0) {
    GTEST_SKIP() << "mounting a small file system needs privileges";
  }
  for (int i = 0; i < 64; ++i) {
    std::ofstream(full / ("filler" + std::to_string(i))) << std::string(4096, 'x');
  }
  auto& records = testing::capture_logger();
  records.clear();
  const fs::path dirs[] = {full};
  {
    auto lock = UucpLock::take(pty_->port(), dirs);
    EXPECT_TRUE(lock && lock->path().empty());
  }
  std::vector<testing::Record> seen = records.take();
  ::umount2(full.c_str(), MNT_DETACH);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].level, log::Level::Warn);
  EXPECT_EQ(seen[0].message, "Could not write the lock file " +
                                 (full / uucp_lock_name(pty_->port())).string() +
                                 ": No space left on device; the port is claimed by flock and "
                                 "the exclusive flag only");
}

}  // namespace
}  // namespace velk_update
