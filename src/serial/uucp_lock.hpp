#pragma once

// The UUCP lock file through which Linux serial programs (minicom and the
// users of lockdev among them) keep off a port another program holds:
// LCK..<name> in the lock directory, holding the owner's PID as ten
// right-aligned decimal characters and a line feed.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/unique_fd.hpp"
#include "serial/signal_release.hpp"

namespace velk_update {

// Who holds a port's lock file.
struct UucpLockHolder {
  std::string path;         // the lock file's path
  std::optional<long> pid;  // the PID it names, when it is a well-formed lock file
  // The user the file belongs to, when that is not root: any user may plant a
  // file naming any process in the lock directory. A name, or the number when
  // the system knows no name for it; empty for root's files.
  std::string owner{};
};

// "locked by process 1234 through /run/lock/LCK..ttyACM0, a file of user ann":
// how a refusal by lock file names its holder.
std::string locked_text(const UucpLockHolder& holder);

class UucpLock {
 public:
  // No lock file was created.
  UucpLock() = default;

  // Takes the lock for the port at `port_path` (symbolic links resolved, so
  // every name of one device takes the same lock) in the first of
  // `directories` that exists. A well-formed lock whose PID no longer lives is
  // replaced; anything else at the lock name refuses the port, with who holds
  // it. Without a usable directory, or when the port path does not resolve,
  // the result holds no file: many systems give the user the port but not the
  // lock directory.
  static Result<UucpLock, UucpLockHolder> take(std::string_view port_path,
                                               std::span<const std::filesystem::path> directories);

  // Who holds the lock of the port at `port_path` (symbolic links resolved),
  // if anyone: a lock whose PID is gone counts as none; any other entry at the
  // lock name counts as held, without a PID when none can be read from it.
  // Opens nothing that can block and never writes.
  static std::optional<UucpLockHolder> holder(std::string_view port_path,
                                              std::span<const std::filesystem::path> directories);

  // /run/lock, then /var/lock.
  static std::span<const std::filesystem::path> system_directories();

  UucpLock(UucpLock&& other) noexcept;
  UucpLock& operator=(UucpLock&& other) noexcept;
  UucpLock(const UucpLock&) = delete;
  UucpLock& operator=(const UucpLock&) = delete;
  // Removes the file if the name still leads to the file this run created,
  // whatever it holds and however many links it has gained. An interrupted
  // run removes it from its signal handler (signal_release).
  ~UucpLock();

  // The lock file's path; empty when none was created.
  const std::string& path() const { return path_; }

 private:
  UucpLock(std::string path, dev_t device, ino_t inode, signal_release::Claim claim)
      : path_(std::move(path)), device_(device), inode_(inode), claim_(std::move(claim)) {}
  void release();

  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  UniqueFd file_;  // keeps the inode this run's lock has
  signal_release::Claim claim_;
};

namespace uucp_lock_testing {
// Called by take() between judging a lock stale and replacing it, where
// another run may replace the same lock first; null outside tests.
extern void (*after_judged_stale)();
}  // namespace uucp_lock_testing

// The lock file name for a resolved device path: the path below /dev with
// every "/" written as "_" (LCK..ttyACM0, LCK..pts_3).
std::string uucp_lock_name(std::string_view resolved_path);

}  // namespace velk_update
