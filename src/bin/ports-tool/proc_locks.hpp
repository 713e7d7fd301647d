#pragma once

// The file locks the kernel lists in /proc/locks, one line each:
//   "1: FLOCK  ADVISORY  WRITE 1234 00:05:117 0 EOF"
// number, type (FLOCK, POSIX, OFDLCK, LEASE...), mode, access, the owner's
// PID (-1 for an open-file-description lock), then the locked file as the
// major and minor number (hexadecimal) of its file system and its inode.
// Lines of waiting requests ("1: -> FLOCK ...") hold nothing and are left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ports_tool {

struct ProcLock {
  std::string type;         // as listed: FLOCK, POSIX, OFDLCK, ...
  std::optional<long> pid;  // absent when the kernel gives none
  unsigned major = 0;       // of the file system holding the file
  unsigned minor = 0;
  std::uint64_t inode = 0;

  friend bool operator==(const ProcLock&, const ProcLock&) = default;
};

// The held locks in the text; lines that do not parse are passed over.
std::vector<ProcLock> parse_proc_locks(std::string_view text);

}  // namespace ports_tool
