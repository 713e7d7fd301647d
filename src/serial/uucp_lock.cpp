#include "serial/uucp_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
#include <vector>

#include "base/account_names.hpp"
#include "base/io_error.hpp"
#include "base/log.hpp"
#include "base/monotonic_clock.hpp"
#include "base/unique_fd.hpp"

namespace velk_update {

namespace uucp_lock_testing {
void (*after_judged_stale)() = nullptr;
}  // namespace uucp_lock_testing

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
  std::optional<uid_t> owner;
  // A regular file's, kept open so that its inode cannot be reused meanwhile.
  UniqueFd fd;
  dev_t device = 0;
  ino_t inode = 0;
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
  LockEntry entry;
  entry.fd.reset(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!entry.fd) {
    entry.present = errno != ENOENT && errno != ENOTDIR;
    // A link or a socket planted at the name: still someone's.
    struct stat info{};
    if (entry.present && ::lstat(path.c_str(), &info) == 0) entry.owner = info.st_uid;
    return entry;
  }
  entry.present = true;
  struct stat info{};
  if (::fstat(entry.fd.get(), &info) != 0) return entry;
  entry.owner = info.st_uid;
  if (!S_ISREG(info.st_mode) || info.st_nlink > 2) return entry;
  entry.device = info.st_dev;
  entry.inode = info.st_ino;
  char text[64];
  const ssize_t n = ::read(entry.fd.get(), text, sizeof text);
  // A lock that fills the buffer is no PID and a line feed.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof text)) return entry;
  entry.pid = parse_pid(std::string_view(text, static_cast<std::size_t>(n)));
  entry.sole_link = info.st_nlink == 1;
  return entry;
}

// The user name of a file's owner; empty for root.
std::string owner_name(std::optional<uid_t> uid) {
  if (!uid || *uid == 0) return {};
  return user_name(*uid);
}

UucpLockHolder holder_of(const std::string& path, const LockEntry& entry,
                         std::optional<long> live_pid) {
  return UucpLockHolder{path, live_pid, owner_name(entry.owner)};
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
    if (path_.empty()) return;
    // The handler's claim goes first: once the name is gone, another file may
    // take its place, which no handler may remove.
    const signal_release::Deferred deferred;
    claim_ = signal_release::Claim();
    struct stat info{};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
      ::unlink(path_.c_str());
    }
  }

  // 0, or the error that kept the file from being written whole.
  int create(const fs::path& directory, const std::string& text) {
    for (int attempt = 0; attempt < 8; ++attempt) {
      const std::string path = (directory / ("LTMP." + unpredictable_suffix())).string();
      {
        const signal_release::Deferred deferred;
        fd_.reset(::open(
            path.c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
        if (!fd_) {
          if (errno == EEXIST) continue;
          return errno;
        }
        struct stat info{};
        if (::fstat(fd_.get(), &info) != 0) {
          const int code = errno;
          ::unlink(path.c_str());
          fd_.reset();
          return code;
        }
        path_ = path;
        device_ = info.st_dev;
        inode_ = info.st_ino;
        claim_ = signal_release::Claim::file(path_, device_, inode_);
      }
      // Readable by every program that honours the lock, whatever the umask.
      (void)::fchmod(fd_.get(), 0644);
      const ssize_t written = ::write(fd_.get(), text.data(), text.size());
      if (written == static_cast<ssize_t>(text.size())) return 0;
      return written < 0 ? errno : ENOSPC;
    }
    return EEXIST;
  }

  const std::string& path() const { return path_; }
  dev_t device() const { return device_; }
  ino_t inode() const { return inode_; }
  // The open file, which keeps its inode from being reused while it is held.
  UniqueFd take_descriptor() { return std::move(fd_); }

 private:
  std::string path_;
  UniqueFd fd_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  signal_release::Claim claim_;
};

// A lock directory where this user may not write says nothing; one that could
// not take the file (full, out of inodes, failing) is worth a word, as the
// programs that honour only lock files will not see the port as taken.
void warn_unwritten(const std::string& lock, int code) {
  if (code == EACCES || code == EPERM || code == EROFS) return;
  log::warn(log::kTargetUpdate,
            "Could not write the lock file {}: {}; the port is claimed by flock and the "
            "exclusive flag only",
            lock, os_error_message(code));
}

enum class Removal { Removed, Replaced, Busy, Failed };

// Removes the stale lock `entry` if the name still leads to it. Runs that found
// the same stale lock take turns on the file itself, each looking again at the
// name in its turn, so none removes a fresh lock another has just put in its
// place; a turn lasts microseconds, and one that lasts a second is someone
// keeping the file, which then counts as held. The entry's descriptor keeps the stale
// file's inode from being reused while it is compared. Programs that replace
// stale locks without taking turns can still meet this one between the look
// and the removal.
Removal remove_stale(const std::string& lock, const LockEntry& entry) {
  const std::int64_t give_up = monotonic_now_ns() + 1'000'000'000;
  while (::flock(entry.fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Held for long: not by a run replacing it, so someone keeps it.
    if (monotonic_now_ns() > give_up) return Removal::Busy;
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  struct stat now{};
  if (::lstat(lock.c_str(), &now) != 0 || now.st_dev != entry.device || now.st_ino != entry.inode) {
    return Removal::Replaced;
  }
  if (::unlink(lock.c_str()) != 0 && errno != ENOENT) return Removal::Failed;
  return Removal::Removed;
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
  if (!entry.present || is_stale(entry)) return std::nullopt;
  return holder_of(*lock, entry, entry.pid && !is_gone(*entry.pid) ? entry.pid : std::nullopt);
}

Result<UucpLock, UucpLockHolder> UucpLock::take(std::string_view port_path,
                                                std::span<const fs::path> directories) {
  // A port that does not resolve fails to open as well, with its own error.
  const std::optional<std::string> lock = lock_path_for(port_path, directories);
  if (!lock) return UucpLock{};
  StagingFile staging;
  if (const int code = staging.create(fs::path(*lock).parent_path(), lock_text(::getpid()));
      code != 0) {
    warn_unwritten(*lock, code);
    return UucpLock{};
  }

  // Another attempt only after the name was found empty or a stale lock was
  // removed; a lock that is there again by then belongs to a program that was
  // quicker.
  LockEntry entry;
  for (int attempt = 0; attempt < 3; ++attempt) {
    int link_error = 0;
    {
      const signal_release::Deferred deferred;
      if (::link(staging.path().c_str(), lock->c_str()) == 0) {
        UucpLock taken(*lock, staging.device(), staging.inode(),
                       signal_release::Claim::file(*lock, staging.device(), staging.inode()));
        taken.file_ = staging.take_descriptor();
        return taken;
      }
      link_error = errno;
    }
    // No hard links on this file system: no lock to be had.
    if (link_error != EEXIST) {
      warn_unwritten(*lock, link_error);
      return UucpLock{};
    }
    entry = read_entry(*lock);
    if (!entry.present) continue;
    if (!is_stale(entry)) break;
    if (uucp_lock_testing::after_judged_stale != nullptr) uucp_lock_testing::after_judged_stale();
    const Removal removal = remove_stale(*lock, entry);
    if (removal == Removal::Busy) break;
    // A stale lock of another user in the sticky lock directory cannot be
    // removed; its owner is gone, so the port is free all the same.
    if (removal == Removal::Failed) return UucpLock{};
  }
  // Out of attempts, the last lock seen may have been a stale one removed.
  return unexpected(
      holder_of(*lock, entry, entry.pid && !is_gone(*entry.pid) ? entry.pid : std::nullopt));
}

UucpLock::UucpLock(UucpLock&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      device_(other.device_),
      inode_(other.inode_),
      file_(std::move(other.file_)),
      claim_(std::move(other.claim_)) {}

UucpLock& UucpLock::operator=(UucpLock&& other) noexcept {
  if (this != &other) {
    release();
    path_ = std::exchange(other.path_, {});
    device_ = other.device_;
    inode_ = other.inode_;
    file_ = std::move(other.file_);
    claim_ = std::move(other.claim_);
  }
  return *this;
}

UucpLock::~UucpLock() {
  release();
}

void UucpLock::release() {
  if (path_.empty()) return;
  nlink_t links = 0;
  {
    // The handler's claim goes before the name: a signal after the unlink
    // must find nothing to remove, whatever file has the name by then.
    const signal_release::Deferred deferred;
    claim_ = signal_release::Claim();
    // Someone may have judged the lock stale and replaced it; theirs stays.
    // The open file keeps the inode from passing to another file meanwhile.
    struct stat info{};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
      links = info.st_nlink;
      ::unlink(path_.c_str());
    }
  }
  if (links > 1) {
    log::debug(log::kTargetUpdate,
               "Lock file {} had {} links, {} of them not made by this run; removed its own name",
               path_, links, links - 1);
  }
  file_.reset();
  path_.clear();
}

std::string locked_text(const UucpLockHolder& holder) {
  std::string text = "locked ";
  if (holder.pid) text += "by process " + std::to_string(*holder.pid) + " ";
  text += "through " + holder.path;
  if (!holder.owner.empty()) text += ", a file of user " + holder.owner;
  return text;
}

}  // namespace velk_update
