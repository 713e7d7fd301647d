// The facts about a port on Linux, all from the file system: links in /dev,
// the UUCP lock directory, /proc/locks and /proc/<pid>/fd (one walk for every
// port, as velk-update's), and the device node's owner and mode. The port itself is never opened,
// so the exclusive flag (TIOCEXCL), which only an open descriptor can query, is not reported: every
// open of a tty raises DTR and RTS again, even under another program that holds the port with them
// lowered.

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "base/unique_handle.hpp"
#include "bin/front-end/access/port_access.hpp"
#include "bin/ports-tool/port_facts.hpp"
#include "bin/ports-tool/proc_locks.hpp"
#include "serial/process_scan.hpp"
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

void add_lock_file(const std::string& port, const FactSources& sources, PortHolders& holders) {
  const std::optional<velk_update::UucpLockHolder> lock =
      velk_update::UucpLock::holder(port, sources.lock_directories);
  if (!lock) return;
  PortHolder holder{HoldKind::LockFile, lock->pid, {}, lock->path, lock->owner};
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
        lock.type == "FLOCK" ? HoldKind::Flock : HoldKind::FcntlLock, lock.pid, {}, {}, {}};
    if (lock.pid) holder.process = process_name(sources.proc_root, *lock.pid);
    holders.found.push_back(std::move(holder));
  }
}

// Every process with a descriptor on the port, as the walk found them.
void add_openers(const velk_update::PortUsers& users, PortHolders& holders) {
  for (const velk_update::PortOpener& opener : users.openers) {
    holders.found.push_back(PortHolder{HoldKind::Open, opener.pid, opener.name, {}, {}});
  }
}

PortAccess access_of(const std::string& port) {
  std::optional<std::string> advice = front_end::port_access_advice(port);
  if (!advice) return PortAccess{true, {}};
  return PortAccess{false, std::move(*advice)};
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

void add_port_facts(std::span<PortReport> reports, const FactSources& sources) {
  // The nodes of the ports that have one, for the walk over the processes.
  std::vector<struct stat> nodes;
  std::vector<std::optional<std::size_t>> node_of(reports.size());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    struct stat node{};
    if (::stat(reports[i].port.port_name.c_str(), &node) != 0) continue;
    node_of[i] = nodes.size();
    nodes.push_back(node);
  }
  velk_update::ProcessScanOptions options;
  options.proc_root = sources.proc_root;
  const velk_update::ProcessScan scan =
      nodes.empty() ? velk_update::ProcessScan{} : velk_update::scan_processes(nodes, options);

  for (std::size_t i = 0; i < reports.size(); ++i) {
    PortReport& report = reports[i];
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
    if (node_of[i]) {
      const struct stat& node = nodes[*node_of[i]];
      add_file_locks(node, sources, holders);
      add_openers(scan.ports[*node_of[i]], holders);
      holders.partial = scan.hidden;
      holders.cut_short = scan.cut_short;
      report.access = access_of(port);
    }
    report.holders = std::move(holders);
  }
}

}  // namespace ports_tool
