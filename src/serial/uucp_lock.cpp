#include "serial/uucp_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>

#include "base/monotonic_clock.hpp"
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
// following a link and without waiting for a FIFO's writer. Only a regular
// file is read for a PID, and with one link at most one more: a writer links
// its finished file into place under the lock name and only then removes its
// own name, so for a moment a fresh lock has two. Such a file may as well be
// someone else's file linked in, so only a lock with one link is ever judged
// stale and replaced.
struct LockEntry {
  bool present = false;
  std::optional<long> pid;  // a well-formed lock file's PID
  bool sole_link = false;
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
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink > 2) {
    return {true, std::nullopt};
  }
  char text[64];
  const ssize_t n = ::read(fd.get(), text, sizeof text);
  // A lock that fills the buffer is no PID and a line feed.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof text)) return {true, std::nullopt};
  return {true, parse_pid(std::string_view(text, static_cast<std::size_t>(n))), info.st_nlink == 1};
}

bool is_gone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Only a well-formed lock whose PID no longer exists is stale, as minicom
// judges it: anything else at the name counts as held.
bool is_stale(const LockEntry& entry) {
  return entry.sole_link && entry.pid && is_gone(*entry.pid);
}

bool is_lock_directory(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Sixteen hex digits nobody can predict. Should the system's pool not be
// ready yet (early in boot), the clock stands in: a guessed name costs only
// another try, as the file is only ever created, never opened if it exists.
std::string unpredictable_suffix() {
  static std::uint64_t fallback_count = 0;
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    bits = static_cast<std::uint64_t>(monotonic_now_ns()) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++fallback_count;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// The lock's text, written whole in a file of this run's own, ready to be
// linked into place so no other program ever reads a half-written lock. The
// file is new (O_EXCL), so whatever others planted in the directory is never
// opened for writing; it is removed when this goes, and by the signal
// handler if the run is interrupted first.
class StagingFile {
 public:
  StagingFile() = default;
  StagingFile(const StagingFile&) = delete;
  StagingFile& operator=(const StagingFile&) = delete;
  ~StagingFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  bool create(const fs::path& directory, const std::string& text) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string path = (directory / ("LTMP." + unpredictable_suffix())).string();
      UniqueFd fd;
      {
        const signal_release::Deferred deferred;
        fd.reset(::open(
            path.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd) {
          if (errno == EEXIST) continue;
          return false;
        }
        struct stat info{};
        if (::fstat(fd.get(), &info) != 0) {
          ::unlink(path.c_str());
          return false;
        }
        path_ = path;
        device_ = info.st_dev;
        inode_ = info.st_ino;
        claim_ = signal_release::Claim::file(path_, device_, inode_);
      }
      // Readable by every program that honours the lock, whatever the umask.
      (void)::fchmod(fd.get(), 0644);
      const bool whole =
          ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
      return whole && ::close(fd.release()) == 0;
    }
    return false;
  }

  const std::string& path() const { return path_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }

 private:
  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  signal_release::Claim claim_;  // dropped after the unlink above
};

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
  if (!entry.present || is_stale(entry)) return std::nullopt;
  return UucpLockHolder{*lock, entry.pid && !is_gone(*entry.pid) ? entry.pid : std::nullopt};
}

Result<UucpLock, UucpLockHolder> UucpLock::take(std::string_view port_path,
                                                std::span<const fs::path> directories) {
  // A port that does not resolve fails to open as well, with its own error.
  const std::optional<std::string> lock = lock_path_for(port_path, directories);
  if (!lock) return UucpLock{};
  StagingFile staging;
  if (!staging.create(fs::path(*lock).parent_path(), lock_text(::getpid()))) return UucpLock{};

  // Another attempt only after the name was found empty or a stale lock was
  // removed; a lock that is there again by then belongs to a program that was
  // quicker.
  LockEntry entry;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int link_error = 0;
    {
      const signal_release::Deferred deferred;
      if (::link(staging.path().c_str(), lock->c_str()) == 0) {
        return UucpLock(*lock,
                        signal_release::Claim::file(*lock, staging.device(), staging.inode()));
      }
      link_error = errno;
    }
    // No hard links on this file system: no lock to be had.
    if (link_error != EEXIST) return UucpLock{};
    entry = read_entry(*lock);
    if (!entry.present) continue;
    if (!is_stale(entry)) break;
    // A stale lock of another user in the sticky lock directory cannot be
    // removed; its owner is gone, so the port is free all the same.
    if (::unlink(lock->c_str()) != 0 && errno != ENOENT) return UucpLock{};
  }
  // Out of attempts, the last lock seen may have been a stale one removed.
  if (entry.pid && is_gone(*entry.pid)) entry.pid.reset();
  return unexpected(UucpLockHolder{*lock, entry.pid});
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::exchange(other.path_, {})), claim_(std::move(other.claim_)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    claim_ = std::move(other.claim_);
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
  claim_ = signal_release::Claim();
  path_.clear();
}

}  // namespace velk_update
