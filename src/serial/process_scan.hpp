#pragma once

// Which processes use a port, from one walk over /proc: every process's
// controlling terminal and open descriptors. A process can hold a port open
// without any claim a lock would show (a forgotten `cat`, a script using a
// serial library's defaults) and take the device's answers. Linux only.
//
// One walk answers for every port asked about, and it stops at a time budget:
// another user can hold millions of descriptors, and looking at each costs a
// system call. Processes with few descriptors are looked at first, so such a
// process cannot hide a small one behind it, and no descriptor is followed
// into a file system that could keep the walk waiting.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velk_update {

// Long enough for the processes of any ordinary system several times over,
// short enough not to be noticed by a person waiting.
inline constexpr std::int64_t kProcessScanBudgetNs = 300'000'000;

struct PortOpener {
  long pid = 0;
  std::string name;  // the command name (/proc/<pid>/comm), empty when unknown

  friend bool operator==(const PortOpener&, const PortOpener&) = default;
};

// What the walk found for one port.
struct PortUsers {
  // Processes with a descriptor on the port, in PID order. The process that holds a
  // pseudo-terminal's master (a terminal emulator, the device simulator of the tests) is its other
  // end, not a user of it, when the master is known to be of the port's devpts instance.
  std::vector<PortOpener> openers;
  // A session whose controlling terminal the port is, held open by a process
  // of that session; this process included. For a pseudo-terminal, only a
  // descriptor on the port's own devpts instance counts.
  std::optional<long> session;
};

struct ProcessScan {
  std::vector<PortUsers> ports;  // one for each port asked about, in order
  // Some processes could not be looked into: other users' without privileges,
  // or all of them under /proc's hidepid.
  bool hidden = false;
  // The budget ran out before every process had been looked into.
  bool cut_short = false;
};

struct ProcessScanOptions {
  std::filesystem::path proc_root = "/proc";
  std::int64_t budget_ns = kProcessScanBudgetNs;
  // Not counted as an opener: the process asking, about the port it opens.
  std::optional<long> skip_pid;
};

// The users of each port in `ports`, the results of stat() on them: a
// character device is matched by its device number (a pseudo-terminal also by
// its devpts instance, st_dev, unless that is 0: any instance), anything else
// (as in tests) by file system and inode.
ProcessScan scan_processes(std::span<const struct stat> ports, const ProcessScanOptions& options);

}  // namespace velk_update
