// /proc/<pid>/stat gives each process's controlling terminal and session,
// /proc/<pid>/fd its descriptors and /proc/<pid>/fdinfo the index of the
// pseudo-terminal a /dev/ptmx descriptor is the master of. Everything is read
// relative to open directories, as the walk may look at millions of
// descriptors.
//
// A descriptor's link is read before anything else: procfs answers that from
// its own tables. Following the link to the file asks the file's file system,
// and one that does not answer (a FUSE server that hangs, an NFS server gone)
// would stop the walk with no time limit, so only links that can lead to a
// device node are followed, and then without a round trip to the file system.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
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

// The text of a link below `parent`, empty when it cannot be read. A link
// longer than the buffer is cut, which leaves its beginning to judge by.
std::string_view read_link(int parent, const char* name, char* text, std::size_t size) {
  const ssize_t n = ::readlinkat(parent, name, text, size);
  return n > 0 ? std::string_view(text, static_cast<std::size_t>(n)) : std::string_view();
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

// The number after `key` in `text`, if the key is there.
std::optional<unsigned long> number_after(const char* text, const char* key) {
  const char* line = std::strstr(text, key);
  if (line == nullptr) return std::nullopt;
  const char* start = line + std::strlen(key);
  char* end = nullptr;
  const unsigned long number = std::strtoul(start, &end, 10);
  if (end == start) return std::nullopt;
  return number;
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
  return number_after(text, "tty-index:");
}

// The file behind a path, from what the kernel has cached: a FUSE or NFS
// file system is not asked again (AT_STATX_DONT_SYNC), an automount point
// stays unmounted, and of the attributes only those that tell a device apart
// are asked for, which NFS would otherwise flush pending writes for.
std::optional<struct stat> cached_node(int parent, const char* name) {
  struct statx info{};
  if (::statx(parent, name, AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_INO, &info) !=
      0) {
    return std::nullopt;
  }
  struct stat node{};
  node.st_mode = info.stx_mode;
  node.st_ino = info.stx_ino;
  node.st_dev = makedev(info.stx_dev_major, info.stx_dev_minor);
  node.st_rdev = makedev(info.stx_rdev_major, info.stx_rdev_minor);
  return node;
}

bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
  return same_node(port, file);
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

// Since Linux 6.2 the size of /proc/<pid>/fd is the count of the process's
// descriptors; before, it is 0 and the size of the descriptor table in
// /proc/<pid>/status stands in (a power of two at least the highest
// descriptor). Either is cheap, and either orders processes by the work
// walking their descriptors takes.
std::uint64_t descriptor_weight(int proc, const std::string& pid, bool sizes_count) {
  if (sizes_count) {
    struct stat fds{};
    const std::string path = pid + "/fd";
    if (::fstatat(proc, path.c_str(), &fds, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    return static_cast<std::uint64_t>(fds.st_size);
  }
  char text[4096];
  const std::string path = pid + "/status";
  if (read_small(proc, path.c_str(), text, sizeof text) <= 0) return 0;
  return number_after(text, "FDSize:").value_or(0);
}

// A pseudo-terminal master a process holds, in the devpts instance it belongs
// to.
struct Master {
  dev_t instance = 0;
  unsigned long index = 0;
  friend bool operator==(const Master&, const Master&) = default;
};

// What a master opened through /dev/ptmx needs to be placed: that node
// belongs to the devpts instance mounted at /dev/pts beside it, as far as
// this process's mount namespace shows.
struct OwnTerminals {
  std::optional<struct stat> ptmx;  // /dev/ptmx
  dev_t pts = 0;                    // the instance at /dev/pts
  std::string mount_namespace;      // "mnt:[4026531841]"
};

OwnTerminals own_terminals(int proc) {
  OwnTerminals own;
  own.ptmx = cached_node(AT_FDCWD, "/dev/ptmx");
  if (const auto pts = cached_node(AT_FDCWD, "/dev/pts"); pts && S_ISDIR(pts->st_mode)) {
    own.pts = pts->st_dev;
  }
  char text[64];
  own.mount_namespace = read_link(proc, "self/ns/mnt", text, sizeof text);
  return own;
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
    // A port that is no device (as in tests) can only be matched through
    // ordinary paths.
    follows_every_path_ = std::any_of(
        ports.begin(), ports.end(), [](const struct stat& port) { return !S_ISCHR(port.st_mode); });
  }

  ProcessScan run() {
    const UniqueFd proc(::open(options_.proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc) {
      scan_.hidden = true;
      return std::move(scan_);
    }
    scan_.hidden = listing_hides_processes(proc.get());
    if (wants_masters_) own_ = own_terminals(proc.get());

    // Processes with few descriptors first: one holding millions of them
    // (another user's, or a large database) must not use up the time before
    // a forgotten `cat` has been looked at.
    struct Listed {
      std::uint64_t weight;
      std::string pid;
    };
    std::vector<Listed> listed;
    {
      const Directory listing = open_directory(proc.get(), ".");
      if (!listing) {
        scan_.hidden = true;
        return std::move(scan_);
      }
      struct stat own_fds{};
      const bool sizes_count =
          ::fstatat(proc.get(), "self/fd", &own_fds, AT_SYMLINK_NOFOLLOW) == 0 &&
          own_fds.st_size > 0;
      while (const dirent* entry = ::readdir(listing.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        if (out_of_time()) return std::move(scan_);
        std::string pid(entry->d_name);
        const std::uint64_t weight = descriptor_weight(proc.get(), pid, sizes_count);
        listed.push_back(Listed{weight, std::move(pid)});
      }
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return a.weight < b.weight; });
    for (const Listed& process : listed) {
      if (out_of_time()) break;
      look_at(proc.get(), process.pid.c_str());
      if (scan_.cut_short) break;
    }
    for (PortUsers& users : scan_.ports) {
      std::sort(users.openers.begin(), users.openers.end(),
                [](const PortOpener& a, const PortOpener& b) { return a.pid < b.pid; });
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

    if (out_of_time()) return;
    std::fill(opened_.begin(), opened_.end(), false);
    masters_.clear();
    const bool looked = walk_descriptors(process.get());

    for (std::size_t i = 0; i < ports_.size(); ++i) {
      const struct stat& port = ports_[i];
      PortUsers& users = scan_.ports[i];
      const std::optional<unsigned long> index = pty_index(port);
      // A pseudo-terminal's number is its number in one devpts instance only:
      // the session counts when one of its processes has the port itself
      // open. A session on another terminal, whose descriptors cannot be
      // looked at, counts as holding it open.
      if (!users.session && terminal && terminal->tty_nr != 0 && S_ISCHR(port.st_mode) &&
          from_kernel_number(terminal->tty_nr) == port.st_rdev &&
          (opened_[i] || (!index && !looked))) {
        users.session = terminal->session;
      }
      if (!opened_[i] || (options_.skip_pid && *options_.skip_pid == pid)) continue;
      if (index && port.st_dev != 0 &&
          std::find(masters_.begin(), masters_.end(), Master{port.st_dev, *index}) !=
              masters_.end()) {
        continue;
      }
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
    char text[4096];
    while (const dirent* entry = ::readdir(fds.get())) {
      if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
      if (out_of_time()) break;
      // Sockets, pipes and the like ("socket:[1234]") are no files, and a
      // device is found under /dev; a container's /dev shows as its own.
      const std::string_view link = read_link(fds_fd, entry->d_name, text, sizeof text);
      if (!link.starts_with("/dev/") && !(follows_every_path_ && link.starts_with("/"))) continue;
      const std::optional<struct stat> file = cached_node(fds_fd, entry->d_name);
      if (!file) continue;
      for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (same_file(ports_[i], *file)) opened_[i] = true;
      }
      if (wants_masters_ && is_ptmx(*file)) {
        if (const auto index = master_index(process, entry->d_name)) {
          masters_.push_back(Master{instance_of_master(process, link, *file), *index});
        }
      }
    }
    return true;
  }

  // A master opened through an instance's own ptmx (/dev/pts/ptmx) is on
  // that instance's file system. One opened through a ptmx node elsewhere
  // (/dev/ptmx) belongs to the instance mounted at "pts" beside the node in
  // the holder's mount namespace, which is known only when that namespace is
  // this process's own and the path still leads to the very node; otherwise
  // the node's file system, which is no devpts instance, stands for an
  // instance that matches no port.
  dev_t instance_of_master(int process, std::string_view link, const struct stat& master) {
    if (link == "/dev/ptmx") {
      if (!own_.ptmx || own_.pts == 0 || !same_node(*own_.ptmx, master)) return master.st_dev;
    } else if (!link.ends_with("/ptmx")) {
      return master.st_dev;
    }
    char text[64];
    const std::string_view space = read_link(process, "ns/mnt", text, sizeof text);
    if (space.empty() || space != own_.mount_namespace) return master.st_dev;
    if (link == "/dev/ptmx") return own_.pts;
    const std::string path(link);
    const auto node = cached_node(AT_FDCWD, path.c_str());
    if (!node || !same_node(*node, master)) return master.st_dev;
    const std::string beside =
        path.substr(0, path.size() - std::string_view("ptmx").size()) + "pts";
    const auto pts = cached_node(AT_FDCWD, beside.c_str());
    return pts && S_ISDIR(pts->st_mode) ? pts->st_dev : master.st_dev;
  }

  std::span<const struct stat> ports_;
  const ProcessScanOptions& options_;
  std::int64_t deadline_;
  bool wants_masters_ = false;
  bool follows_every_path_ = false;
  OwnTerminals own_;
  ProcessScan scan_;
  std::vector<bool> opened_;     // by port, for the process looked at
  std::vector<Master> masters_;  // its pseudo-terminal masters
};

}  // namespace

ProcessScan scan_processes(std::span<const struct stat> ports, const ProcessScanOptions& options) {
  return Walk(ports, options).run();
}

}  // namespace velk_update
