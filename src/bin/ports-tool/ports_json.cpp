#include "bin/ports-tool/ports_json.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "bin/front-end/text/json_string.hpp"

namespace ports_tool {
namespace {

void add_key(std::string& out, std::string_view key) {
  out += ", ";
  front_end::append_json_string(out, key);
  out += ": ";
}

void add_string(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  add_key(out, key);
  if (value) {
    front_end::append_json_string(out, *value);
  } else {
    out += "null";
  }
}

void add_bool(std::string& out, std::string_view key, bool value) {
  add_key(out, key);
  out += value ? "true" : "false";
}

void add_strings(std::string& out, std::string_view key, const std::vector<std::string>& values) {
  add_key(out, key);
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    front_end::append_json_string(out, values[i]);
  }
  out += ']';
}

std::string hex_id(std::uint16_t id) {
  char text[8];
  std::snprintf(text, sizeof text, "%04" PRIx16, id);
  return text;
}

std::string_view kind_key(HoldKind kind) {
  switch (kind) {
    case HoldKind::LockFile: return "lock_file";
    case HoldKind::Flock: return "flock";
    case HoldKind::FcntlLock: return "fcntl_lock";
    case HoldKind::Open: return "open";
  }
  return "";
}

// One object per process, its ways of holding the port in the order found,
// as the text groups them; a lock that names no process is one of its own.
void add_holders(std::string& out, const std::optional<PortHolders>& holders) {
  add_key(out, "holders");
  if (!holders) {
    out += "null";
    return;
  }
  out += '[';
  std::vector<long> pids;
  bool first = true;
  for (const PortHolder& holder : holders->found) {
    if (holder.pid) {
      if (std::find(pids.begin(), pids.end(), *holder.pid) != pids.end()) continue;
      pids.push_back(*holder.pid);
    }
    std::vector<std::string> how;
    std::optional<std::string> lock_file;
    std::optional<std::string> lock_owner;
    std::optional<std::string> command;
    for (const PortHolder& same : holders->found) {
      if (holder.pid ? same.pid != holder.pid : &same != &holder) continue;
      how.emplace_back(kind_key(same.kind));
      if (same.kind == HoldKind::LockFile) {
        lock_file = same.lock_path;
        if (!same.lock_owner.empty()) lock_owner = same.lock_owner;
      }
      if (!same.process.empty()) command = same.process;
    }
    if (!first) out += ", ";
    first = false;
    out += "{\"pid\": ";
    out += holder.pid ? std::to_string(*holder.pid) : "null";
    add_string(out, "command", command);
    add_strings(out, "how", how);
    add_string(out, "lock_file", lock_file);
    add_string(out, "lock_owner", lock_owner);
    out += '}';
  }
  out += ']';
}

std::string port_object(const PortReport& report) {
  const velk_update::PortInfo& port = report.port;
  std::string out = "{\"port\": ";
  front_end::append_json_string(out, port.port_name);
  add_strings(out, "names", report.names);
  const auto& usb = port.usb;
  add_string(out, "vid", usb ? std::optional(hex_id(usb->vid)) : std::nullopt);
  add_string(out, "pid", usb ? std::optional(hex_id(usb->pid)) : std::nullopt);
  add_string(out, "serial_number", usb ? usb->serial : std::nullopt);
  add_string(out, "manufacturer", usb ? usb->manufacturer : std::nullopt);
  add_string(out, "product", usb ? usb->product : std::nullopt);
  add_bool(out, "velk_device", report.velk_device);
  add_bool(out, "chosen", report.chosen);
  add_bool(out, "no_hardware", report.no_hardware);
  add_holders(out, report.holders);
  add_bool(out, "holders_hidden", report.holders && report.holders->partial);
  add_bool(out, "holders_cut_short", report.holders && report.holders->cut_short);
  add_key(out, "access");
  if (report.access) {
    out += "{\"read_write\": ";
    out += report.access->allowed ? "true" : "false";
    add_string(out, "advice",
               report.access->allowed ? std::nullopt : std::optional(report.access->advice));
    out += '}';
  } else {
    out += "null";
  }
  add_strings(out, "udev_rule", report.rule_note);
  add_key(out, "schema");
  out += std::to_string(kPortsJsonSchema);
  out += '}';
  return out;
}

}  // namespace

std::string ports_json(std::span<const PortReport> reports) {
  if (reports.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    out += "  ";
    out += port_object(reports[i]);
    out += i + 1 < reports.size() ? ",\n" : "\n";
  }
  out += "]\n";
  return out;
}

}  // namespace ports_tool
