// The facts about a port on Linux, all from the file system: links in /dev,
// the UUCP lock directory, /proc/locks and /proc/<pid>/fd, and the device
// node's owner and mode. The port itself is never opened, so the exclusive
// flag (TIOCEXCL), which only an open descriptor can query, is not reported:
// every open of a tty raises DTR and RTS again, even under another program
// that holds the port with them lowered.

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_handle.hpp"
#include "bin/ports-tool/access_advice.hpp"
#include "bin/ports-tool/port_facts.hpp"
#include "bin/ports-tool/proc_locks.hpp"
#include "serial/uucp_lock.hpp"

namespace ports_tool {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& path) {
  const velk_update::UniqueFile file(std::fopen(path.c_str(), "re"));
  if (!file) return std::nullopt;
  std::string text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, got);
  if (std::ferror(file.get())) return std::nullopt;
  return text;
}

// The command name of a process (/proc/<pid>/comm), empty when unknown.
std::string process_name(const fs::path& proc_root, long pid) {
  std::optional<std::string> name = read_small_file(proc_root / std::to_string(pid) / "comm");
  if (!name) return {};
  while (!name->empty() && name->back() == '\n') name->pop_back();
  return *name;
}

// Links in `directory` whose name starts with `prefix` and which lead to the
// port, sorted.
void add_links_to(const fs::path& directory, std::string_view prefix, const fs::path& target,
                  std::vector<std::string>& names) {
  std::error_code ec;
  std::vector<std::string> found;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_symlink(entry_ec) || !it->path().filename().string().starts_with(prefix)) continue;
    if (fs::canonical(it->path(), entry_ec) == target && !entry_ec) {
      found.push_back(it->path().string());
    }
  }
  std::sort(found.begin(), found.end());
  names.insert(names.end(), found.begin(), found.end());
}

bool same_file(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

void add_lock_file(const std::string& port, const FactSources& sources, PortHolders& holders) {
  const std::optional<velk_update::UucpLockHolder> lock =
      velk_update::UucpLock::holder(port, sources.lock_directories);
  if (!lock) return;
  PortHolder holder{HoldKind::LockFile, lock->pid, {}, lock->path};
  if (lock->pid) holder.process = process_name(sources.proc_root, *lock->pid);
  holders.found.push_back(std::move(holder));
}

void add_file_locks(const struct stat& node, const FactSources& sources, PortHolders& holders) {
  const std::optional<std::string> text = read_small_file(sources.proc_root / "locks");
  if (!text) return;
  for (const ProcLock& lock : parse_proc_locks(*text)) {
    if (lock.major != major(node.st_dev) || lock.minor != minor(node.st_dev) ||
        lock.inode != node.st_ino) {
      continue;
    }
    if (lock.type != "FLOCK" && lock.type != "POSIX" && lock.type != "OFDLCK") continue;
    PortHolder holder{
        lock.type == "FLOCK" ? HoldKind::Flock : HoldKind::FcntlLock, lock.pid, {}, {}};
    if (lock.pid) holder.process = process_name(sources.proc_root, *lock.pid);
    holders.found.push_back(std::move(holder));
  }
}

// Every process with a descriptor on the port. Another user's descriptors
// are hidden from a user without privileges: the result says so.
void add_openers(const struct stat& node, const FactSources& sources, PortHolders& holders) {
  std::error_code ec;
  for (fs::directory_iterator it(sources.proc_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    long pid = 0;
    const auto [rest, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (parsed != std::errc() || rest != name.data() + name.size() || pid <= 0) continue;
    std::error_code fd_ec;
    fs::directory_iterator fds(it->path() / "fd", fd_ec);
    if (fd_ec) {
      // A process that ended meanwhile is no loss.
      if (fd_ec == std::errc::permission_denied) holders.partial = true;
      continue;
    }
    for (fs::directory_iterator end_fd; !fd_ec && fds != end_fd; fds.increment(fd_ec)) {
      struct stat target{};
      // stat, not open: it follows the descriptor's link to the file.
      if (::stat(fds->path().c_str(), &target) != 0 || !same_file(node, target)) continue;
      holders.found.push_back(
          PortHolder{HoldKind::Open, pid, process_name(sources.proc_root, pid), {}});
      break;
    }
  }
}

std::string user_name(uid_t uid) {
  const struct passwd* entry = ::getpwuid(uid);
  return entry != nullptr ? entry->pw_name : std::to_string(uid);
}

std::string group_name(gid_t gid) {
  const struct group* entry = ::getgrgid(gid);
  return entry != nullptr ? entry->gr_name : std::to_string(gid);
}

bool process_has_group(gid_t gid) {
  if (::getegid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

bool database_lists_user_in(const std::string& user, gid_t gid) {
  const struct passwd* entry = ::getpwnam(user.c_str());
  if (entry == nullptr) return false;
  int count = 64;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  if (::getgrouplist(user.c_str(), entry->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count));
    if (::getgrouplist(user.c_str(), entry->pw_gid, groups.data(), &count) < 0) return false;
  }
  groups.resize(static_cast<std::size_t>(count));
  return std::find(groups.begin(), groups.end(), gid) != groups.end();
}

PortAccess access_of(const std::string& port, const struct stat& node) {
  // The real user's rights, ACLs included: the ones an open by this user has.
  if (::access(port.c_str(), R_OK | W_OK) == 0) return PortAccess{true, {}};
  AccessFacts facts;
  facts.mode = node.st_mode & 0777U;
  facts.owner = user_name(node.st_uid);
  facts.group = group_name(node.st_gid);
  facts.user = user_name(::getuid());
  facts.in_group_now = process_has_group(node.st_gid);
  facts.in_group_listed = database_lists_user_in(facts.user, node.st_gid);
  return PortAccess{false, access_advice(facts)};
}

}  // namespace

FactSources system_fact_sources() {
  const auto lock_directories = velk_update::UucpLock::system_directories();
  return FactSources{"/dev", "/sys", "/proc", {lock_directories.begin(), lock_directories.end()}};
}

bool port_without_hardware(const PortReport& report, const FactSources& sources) {
  // serial_core ports (8250 and the other UART drivers) tell their UART type;
  // 0 is PORT_UNKNOWN: a placeholder the driver registered without finding a
  // UART behind it. USB ports have no such attribute.
  const fs::path tty = fs::path(report.port.port_name).filename();
  if (tty.empty()) return false;
  const std::optional<std::string> type =
      read_small_file(sources.sys_root / "class" / "tty" / tty / "type");
  return type && (*type == "0" || *type == "0\n");
}

void add_port_facts(PortReport& report, const FactSources& sources) {
  const std::string& port = report.port.port_name;
  std::error_code ec;
  const fs::path target = fs::canonical(port, ec);
  if (!ec) {
    add_links_to(sources.dev_root / "serial" / "by-id", "", target, report.names);
    add_links_to(sources.dev_root, "velk-", target, report.names);
  }
  if (report.velk_device &&
      std::none_of(report.names.begin(), report.names.end(), [&](const std::string& name) {
        return fs::path(name).parent_path() == sources.dev_root;
      })) {
    report.rule_note = {"not in effect: no /dev/velk-N link to this port",
                        "install 70-velk-update.rules, then run 'udevadm control --reload-rules'",
                        "and 'udevadm trigger', or plug the device in again"};
  }

  PortHolders holders;
  add_lock_file(port, sources, holders);
  struct stat node{};
  if (::stat(port.c_str(), &node) == 0) {
    add_file_locks(node, sources, holders);
    add_openers(node, sources, holders);
    report.access = access_of(port, node);
  }
  report.holders = std::move(holders);
}

}  // namespace ports_tool
