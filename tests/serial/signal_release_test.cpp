// The claims a signal handler gives back. The handler itself is installed by
// the program; here release_all runs directly.

#include "serial/signal_release.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "sim/pty.hpp"
#include "support/unanswered_ioctl.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;

signal_release::Claim claim_file(const fs::path& path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return signal_release::Claim::file(path.string(), info.st_dev, info.st_ino);
}

TEST(SignalRelease, UnlinksOnlyTheFilesStillItsOwn) {
  std::string pattern = (fs::temp_directory_path() / "velk-release-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path ours = dir / "ours", replaced = dir / "replaced", dropped = dir / "dropped";
  for (const fs::path& path : {ours, replaced, dropped}) std::ofstream(path) << "x";
  {
    const signal_release::Claim ours_claim = claim_file(ours);
    const signal_release::Claim replaced_claim = claim_file(replaced);
    signal_release::Claim dropped_claim = claim_file(dropped);
    // Someone judged the lock stale and put theirs in its place (the old
    // file kept under another name, so its inode is not handed out again).
    fs::rename(replaced, dir / "old");
    std::ofstream(replaced) << "theirs";
    dropped_claim = signal_release::Claim();

    errno = EINTR;
    signal_release::release_all();
    EXPECT_EQ(errno, EINTR);
  }
  EXPECT_FALSE(fs::exists(ours));
  EXPECT_TRUE(fs::exists(replaced));
  EXPECT_TRUE(fs::exists(dropped));
  // A claim given back leaves nothing for a later release.
  signal_release::release_all();
  EXPECT_TRUE(fs::exists(replaced));
  fs::remove_all(dir);
}

TEST(SignalRelease, ClearsTheExclusiveFlag) {
  auto pty = velk_sim::Pty::open();
  ASSERT_TRUE(pty) << pty.error();
  const UniqueFd fd(::open(pty->port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  ASSERT_EQ(::ioctl(fd.get(), TIOCEXCL), 0);
  const signal_release::Claim claim = signal_release::Claim::exclusive_flag(fd.get());
  signal_release::release_all();
  int set = -1;
  if (::ioctl(fd.get(), TIOCGEXCL, &set) != 0 && testing::unanswered_ioctl(errno)) {
    GTEST_SKIP() << "the exclusive flag cannot be read here";
  }
  ASSERT_EQ(::ioctl(fd.get(), TIOCGEXCL, &set), 0);
  EXPECT_EQ(set, 0);
}

}  // namespace
}  // namespace velk_update
