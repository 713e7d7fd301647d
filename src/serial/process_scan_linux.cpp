// /proc/<pid>/stat gives each process's controlling terminal and session,
// /proc/<pid>/fd its descriptors (stat() on one follows it to the file), and
// /proc/<pid>/fdinfo the index of the pseudo-terminal a /dev/ptmx descriptor
// is the master of. Everything is read relative to open directories, as the
// walk may look at millions of descriptors.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "base/monotonic_clock.hpp"
#include "base/unique_fd.hpp"
#include "serial/process_scan.hpp"
#include "serial/terminal_number.hpp"

namespace velk_update {
namespace {

using Directory = std::unique_ptr<DIR, int (*)(DIR*)>;

constexpr long kProcSuperMagic = 0x9fa0;
// /dev/ptmx, and the first of the majors of the pseudo-terminals' slaves.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;

Directory open_directory(int parent, const char* name) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Directory(nullptr, ::closedir);
  Directory dir(::fdopendir(fd), ::closedir);
  if (!dir) ::close(fd);
  return dir;
}

bool is_denied(int code) {
  return code == EACCES || code == EPERM;
}

// Reads a small file below `parent`, up to `size` - 1 bytes, NUL-terminated;
// the count, or -1 with errno set.
ssize_t read_small(int parent, const char* name, char* text, std::size_t size) {
  const UniqueFd fd(::openat(parent, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return -1;
  const ssize_t n = ::read(fd.get(), text, size - 1);
  text[n > 0 ? n : 0] = '\0';
  return n;
}

struct ProcessTerminal {
  long session = 0;
  unsigned long tty_nr = 0;
};

// Fields 6 and 7 of /proc/<pid>/stat. The command name before them is in
// parentheses and may hold blanks and parentheses itself, so the fields are
// counted from the last ')'.
std::optional<ProcessTerminal> parse_stat(char* text) {
  const char* after = std::strrchr(text, ')');
  if (after == nullptr) return std::nullopt;
  // state, ppid, pgrp, session, tty_nr
  char* at = const_cast<char*>(after + 1);
  while (*at == ' ') ++at;
  if (*at == '\0') return std::nullopt;
  ++at;  // the state letter
  long fields[4] = {};
  for (long& field : fields) {
    char* end = nullptr;
    field = std::strtol(at, &end, 10);
    if (end == at) return std::nullopt;
    at = end;
  }
  return ProcessTerminal{fields[2], static_cast<unsigned long>(fields[3]) & 0xffffffffUL};
}

std::string command_name(int process) {
  char text[64];
  if (read_small(process, "comm", text, sizeof text) <= 0) return {};
  std::string name(text);
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::optional<unsigned long> pty_index(const struct stat& node) {
  if (!S_ISCHR(node.st_mode)) return std::nullopt;
  const unsigned major_number = major(node.st_rdev);
  if (major_number < kPtySlaveMajor || major_number >= kPtySlaveMajor + kPtySlaveMajors) {
    return std::nullopt;
  }
  return (static_cast<unsigned long>(major_number - kPtySlaveMajor) << 20) | minor(node.st_rdev);
}

bool is_ptmx(const struct stat& node) {
  return S_ISCHR(node.st_mode) && major(node.st_rdev) == kPtmxMajor &&
         minor(node.st_rdev) == kPtmxMinor;
}

// The "tty-index:" line of a master's /proc/<pid>/fdinfo/<fd>.
std::optional<unsigned long> master_index(int process, const char* fd) {
  const std::string name = std::string("fdinfo/") + fd;
  char text[512];
  if (read_small(process, name.c_str(), text, sizeof text) <= 0) return std::nullopt;
  const char* line = std::strstr(text, "tty-index:");
  if (line == nullptr) return std::nullopt;
  char* end = nullptr;
  const unsigned long index = std::strtoul(line + std::strlen("tty-index:"), &end, 10);
  if (end == line + std::strlen("tty-index:")) return std::nullopt;
  return index;
}

bool same_file(const struct stat& port, const struct stat& file) {
  if (S_ISCHR(port.st_mode)) {
    if (!S_ISCHR(file.st_mode) || port.st_rdev != file.st_rdev) return false;
    // Pseudo-terminals are numbered per devpts instance: a container's
    // /dev/pts/3 is another terminal than the host's, with the same number.
    // A terminal known by its number alone (st_dev 0: /dev/tty's) matches
    // each of them.
    return !pty_index(port) || port.st_dev == 0 || port.st_dev == file.st_dev;
  }
  return port.st_dev == file.st_dev && port.st_ino == file.st_ino;
}

// Without privileges, hidepid=2 leaves other users' processes out of the
// listing itself, with nothing refused; PID 1 is always there to see
// otherwise, in any PID namespace.
bool listing_hides_processes(int proc) {
  struct statfs info{};
  if (::fstatfs(proc, &info) != 0 || info.f_type != kProcSuperMagic) return false;
  struct stat init{};
  return ::fstatat(proc, "1", &init, 0) != 0;
}

class Walk {
 public:
  Walk(std::span<const struct stat> ports, const ProcessScanOptions& options)
      : ports_(ports),
        options_(options),
        deadline_(monotonic_now_ns() + options.budget_ns),
        opened_(ports.size()) {
    scan_.ports.resize(ports.size());
    wants_masters_ = std::any_of(ports.begin(), ports.end(), [](const struct stat& port) {
      return pty_index(port).has_value();
    });
  }

  ProcessScan run() {
    const UniqueFd proc(::open(options_.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) {
      scan_.hidden = true;
      return std::move(scan_);
    }
    scan_.hidden = listing_hides_processes(proc.get());
    const Directory listing = open_directory(proc.get(), ".");
    if (!listing) {
      scan_.hidden = true;
      return std::move(scan_);
    }
    while (const dirent* entry = ::readdir(listing.get())) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      if (out_of_time()) break;
      look_at(proc.get(), entry->d_name);
      if (scan_.cut_short) break;
    }
    return std::move(scan_);
  }

 private:
  bool out_of_time() {
    if (monotonic_now_ns() > deadline_) scan_.cut_short = true;
    return scan_.cut_short;
  }

  void look_at(int proc, const char* name) {
    char* end = nullptr;
    const long pid = std::strtol(name, &end, 10);
    if (*end != '\0') return;
    const UniqueFd process(::openat(proc, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A process that ended meanwhile is no loss.
    if (!process) {
      if (is_denied(errno)) scan_.hidden = true;
      return;
    }

    std::optional<ProcessTerminal> terminal;
    char text[1024];
    if (read_small(process.get(), "stat", text, sizeof text) > 0) {
      terminal = parse_stat(text);
    } else if (is_denied(errno)) {
      scan_.hidden = true;
    }

    std::fill(opened_.begin(), opened_.end(), false);
    masters_.clear();
    const bool looked = walk_descriptors(process.get());

    for (std::size_t i = 0; i < ports_.size(); ++i) {
      const struct stat& port = ports_[i];
      PortUsers& users = scan_.ports[i];
      // A session's terminal whose descriptors cannot be looked at counts as
      // open.
      if (!users.session && terminal && terminal->tty_nr != 0 && S_ISCHR(port.st_mode) &&
          from_kernel_number(terminal->tty_nr) == port.st_rdev && (opened_[i] || !looked)) {
        users.session = terminal->session;
      }
      if (!opened_[i] || (options_.skip_pid && *options_.skip_pid == pid)) continue;
      const std::optional<unsigned long> index = pty_index(port);
      if (index && std::find(masters_.begin(), masters_.end(), *index) != masters_.end()) continue;
      users.openers.push_back(PortOpener{pid, command_name(process.get())});
    }
  }

  // False when the descriptors could not be looked at.
  bool walk_descriptors(int process) {
    const Directory fds = open_directory(process, "fd");
    if (!fds) {
      if (is_denied(errno)) scan_.hidden = true;
      return false;
    }
    const int fds_fd = ::dirfd(fds.get());
    unsigned count = 0;
    while (const dirent* entry = ::readdir(fds.get())) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      if (++count % 64 == 0 && out_of_time()) break;
      struct stat file{};
      // stat, not lstat: it follows the descriptor's link to the file.
      if (::fstatat(fds_fd, entry->d_name, &file, 0) != 0) continue;
      for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (same_file(ports_[i], file)) opened_[i] = true;
      }
      if (wants_masters_ && is_ptmx(file)) {
        if (const auto index = master_index(process, entry->d_name)) masters_.push_back(*index);
      }
    }
    return true;
  }

  std::span<const struct stat> ports_;
  const ProcessScanOptions& options_;
  std::int64_t deadline_;
  bool wants_masters_ = false;
  ProcessScan scan_;
  std::vector<bool> opened_;            // by port, for the process looked at
  std::vector<unsigned long> masters_;  // its pseudo-terminal masters' indexes
};

}  // namespace

ProcessScan scan_processes(std::span<const struct stat> ports, const ProcessScanOptions& options) {
  return Walk(ports, options).run();
}

}  // namespace velk_update
