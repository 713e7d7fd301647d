#include "serial/uucp_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "base/unique_fd.hpp"

namespace velk_update {
namespace {

namespace fs = std::filesystem;

std::string lock_text(pid_t pid) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
  return std::string(text, static_cast<std::size_t>(n));
}

// What sits at a lock name. The lock directory is writable by every user, so
// the entry may be anything another user planted there: it is opened without
// following a link and without waiting for a FIFO's writer, and only a regular
// file with one link (not someone else's file linked in) is read for a PID.
struct LockEntry {
  bool present = false;
  std::optional<long> pid;  // a well-formed lock file's PID
};

// Blanks, one to ten digits, then blanks or line feeds: the form every UUCP
// lock writer uses (minicom's is "%10ld\n").
std::optional<long> parse_pid(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  const std::size_t digits_start = at;
  long pid = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    if (at - digits_start == 10) return std::nullopt;
    pid = pid * 10 + (text[at] - '0');
    ++at;
  }
  if (at == digits_start) return std::nullopt;
  for (; at < text.size(); ++at) {
    if (text[at] != ' ' && text[at] != '\n') return std::nullopt;
  }
  if (pid <= 0 || pid > INT_MAX) return std::nullopt;
  return pid;
}

LockEntry read_entry(const std::string& path) {
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {errno != ENOENT && errno != ENOTDIR, std::nullopt};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return {true, std::nullopt};
  }
  char text[64];
  const ssize_t n = ::read(fd.get(), text, sizeof text);
  // A lock that fills the buffer is no PID and a line feed.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof text)) return {true, std::nullopt};
  return {true, parse_pid(std::string_view(text, static_cast<std::size_t>(n)))};
}

bool is_gone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Only a well-formed lock whose PID no longer exists is stale, as minicom
// judges it: anything else at the name counts as held.
bool is_stale(const std::string& path) {
  const LockEntry entry = read_entry(path);
  return entry.pid && is_gone(*entry.pid);
}

bool is_lock_directory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The whole text in one write; false (and nothing left behind) otherwise.
bool write_file(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  if (whole && closed) return true;
  ::unlink(path.c_str());
  return false;
}

// The lock file's path for the port: in the first of `directories` that
// exists, named after the device the port path resolves to.
std::optional<std::string> lock_path_for(std::string_view port_path,
                                         std::span<const fs::path> directories) {
  const std::string wanted(port_path);
  char resolved[PATH_MAX];
  if (::realpath(wanted.c_str(), resolved) == nullptr) return std::nullopt;
  for (const fs::path& candidate : directories) {
    if (is_lock_directory(candidate)) return (candidate / uucp_lock_name(resolved)).string();
  }
  return std::nullopt;
}

}  // namespace

std::string uucp_lock_name(std::string_view resolved_path) {
  std::string_view below = resolved_path;
  if (below.starts_with("/dev/")) {
    below.remove_prefix(5);
  } else {
    while (below.starts_with('/')) below.remove_prefix(1);
  }
  std::string name = "LCK..";
  for (const char c : below) name += c == '/' ? '_' : c;
  return name;
}

std::span<const fs::path> UucpLock::system_directories() {
  static const fs::path directories[] = {"/run/lock", "/var/lock"};
  return directories;
}

std::optional<UucpLockHolder> UucpLock::holder(std::string_view port_path,
                                               std::span<const fs::path> directories) {
  const std::optional<std::string> lock = lock_path_for(port_path, directories);
  if (!lock) return std::nullopt;
  const LockEntry entry = read_entry(*lock);
  if (!entry.present || (entry.pid && is_gone(*entry.pid))) return std::nullopt;
  return UucpLockHolder{*lock, entry.pid};
}

Result<UucpLock, int> UucpLock::take(std::string_view port_path,
                                     std::span<const fs::path> directories) {
  const std::string wanted(port_path);
  char resolved[PATH_MAX];
  // A port that does not resolve fails to open as well, with its own error.
  if (::realpath(wanted.c_str(), resolved) == nullptr) return UucpLock{};
  const fs::path* directory = nullptr;
  for (const fs::path& candidate : directories) {
    if (is_lock_directory(candidate)) {
      directory = &candidate;
      break;
    }
  }
  if (directory == nullptr) return UucpLock{};

  const pid_t pid = ::getpid();
  const std::string lock = (*directory / uucp_lock_name(resolved)).string();
  // Written whole under a name of its own and linked into place, so no other
  // program ever reads a half-written lock.
  const std::string staging = (*directory / ("LTMP." + std::to_string(pid))).string();
  if (!write_file(staging, lock_text(pid))) return UucpLock{};

  // A second attempt only after a stale lock was removed; a lock that is
  // there again by then belongs to a program that was quicker.
  bool busy = true;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (::link(staging.c_str(), lock.c_str()) == 0) {
      ::unlink(staging.c_str());
      return UucpLock(lock);
    }
    // No hard links on this file system: no lock to be had.
    if (errno != EEXIST) {
      busy = false;
      break;
    }
    if (!is_stale(lock)) break;
    // A stale lock of another user in the sticky lock directory cannot be
    // removed; its owner is gone, so the port is free all the same.
    if (::unlink(lock.c_str()) != 0 && errno != ENOENT) {
      busy = false;
      break;
    }
  }
  ::unlink(staging.c_str());
  if (busy) return unexpected(EBUSY);
  return UucpLock{};
}

UucpLock::UucpLock(UucpLock&& other) noexcept : path_(std::exchange(other.path_, {})) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

UucpLock::~UucpLock() {
  release();
}

void UucpLock::release() {
  if (path_.empty()) return;
  // Someone may have judged the lock stale and replaced it; theirs stays.
  if (read_entry(path_).pid == static_cast<long>(::getpid())) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace velk_update
