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
#include <utility>

namespace velk_update {
namespace {

namespace fs = std::filesystem;

std::string lock_text(pid_t pid) {
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%10ld\n", static_cast<long>(pid));
  return std::string(text, static_cast<std::size_t>(n));
}

// The PID a lock file names; nothing when it cannot be read or holds no
// decimal number after optional blanks.
std::optional<long> lock_owner(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  char* end = nullptr;
  errno = 0;
  const long pid = std::strtol(text, &end, 10);
  if (end == text || errno != 0) return std::nullopt;
  return pid;
}

// Only a PID that no longer exists makes a lock stale, as minicom judges it:
// an unreadable or garbled lock still counts as held.
bool is_stale(const std::string& path) {
  const std::optional<long> owner = lock_owner(path);
  if (!owner || *owner <= 0 || *owner > INT_MAX) return false;
  return ::kill(static_cast<pid_t>(*owner), 0) != 0 && errno == ESRCH;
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
  if (lock_owner(path_) == static_cast<long>(::getpid())) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace velk_update
