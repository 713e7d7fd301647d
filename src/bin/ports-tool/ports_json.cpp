/*
 * Renders port reports as a JSON array, one object to a line. Each object is built by a writer of
 * its own and joined by hand with the line breaks the writer does not produce. Facts the system
 * could not tell become null, so each object has the same keys whatever is known.
 */
#include "bin/ports-tool/ports_json.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "bin/front-end/text/json_writer.hpp"

namespace ports_tool {
namespace {

using front_end::JsonSpacing;
using front_end::JsonWriter;

std::string hex_id(std::uint16_t id) {
  // Four digits and the terminator fit: 0x3F gives "003f", padded with zeros.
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
void write_holders(JsonWriter& json, const PortHolders& holders) {
  json.begin_array();
  // The processes already written. The first entry of a process gathers all its later ones, which
  // are then skipped. A flock and an open by 812 plus a lock without a pid give two objects: 812
  // with ["flock", "open"], and one with a null pid.
  std::vector<long> pids;
  for (const PortHolder& holder : holders.found) {
    if (holder.pid) {
      if (std::find(pids.begin(), pids.end(), *holder.pid) != pids.end()) continue;
      pids.push_back(*holder.pid);
    }
    std::vector<std::string> how;
    std::optional<std::string> lock_file;
    std::optional<std::string> lock_owner;
    std::optional<std::string> command;
    for (const PortHolder& same : holders.found) {
      // Without a pid, entries are told apart by address: two such locks with equal contents must
      // still become two objects.
      if (holder.pid ? same.pid != holder.pid : &same != &holder) continue;
      how.emplace_back(kind_key(same.kind));
      if (same.kind == HoldKind::LockFile) {
        lock_file = same.lock_path;
        if (!same.lock_owner.empty()) lock_owner = same.lock_owner;
      }
      // An empty name is passed over, so it cannot wipe out one found through another entry of the
      // same process.
      if (!same.process.empty()) command = same.process;
    }
    json.begin_object();
    json.key("pid").number_or_null(holder.pid);
    json.key("command").string_or_null(command);
    json.key("how").strings(how);
    json.key("lock_file").string_or_null(lock_file);
    json.key("lock_owner").string_or_null(lock_owner);
    json.end();
  }
  json.end();
}

std::string port_object(const PortReport& report) {
  const velk_update::PortInfo& port = report.port;
  const auto& usb = port.usb;
  JsonWriter json(JsonSpacing::Spaced);
  json.begin_object();
  json.key("port").string(port.port_name);
  json.key("names").strings(report.names);
  // Ids are written as hexadecimal strings, not numbers. This pid is the USB product id; the one
  // inside holders is a process id.
  json.key("vid").string_or_null(usb ? std::optional(hex_id(usb->vid)) : std::nullopt);
  json.key("pid").string_or_null(usb ? std::optional(hex_id(usb->pid)) : std::nullopt);
  json.key("serial_number").string_or_null(usb ? usb->serial : std::nullopt);
  json.key("manufacturer").string_or_null(usb ? usb->manufacturer : std::nullopt);
  json.key("product").string_or_null(usb ? usb->product : std::nullopt);
  json.key("velk_device").boolean(report.velk_device);
  json.key("chosen").boolean(report.chosen);
  json.key("no_hardware").boolean(report.no_hardware);
  // A key must be followed by exactly one value, so both branches write one.
  json.key("holders");
  if (report.holders) {
    write_holders(json, *report.holders);
  } else {
    json.null();
  }
  // Also false when holders is null, so false alone does not mean that the list is complete.
  json.key("holders_hidden").boolean(report.holders && report.holders->partial);
  json.key("holders_cut_short").boolean(report.holders && report.holders->cut_short);
  json.key("access");
  if (report.access) {
    json.begin_object();
    json.key("read_write").boolean(report.access->allowed);
    json.key("advice").string_or_null(
        report.access->allowed ? std::nullopt : std::optional(report.access->advice));
    json.end();
  } else {
    json.null();
  }
  json.key("udev_rule").strings(report.rule_note);
  json.key("schema").number(kPortsJsonSchema);
  json.end();
  // The move picks the overload of text() that hands over the buffer instead of copying it.
  return std::move(json).text();
}

}  // namespace

std::string ports_json(std::span<const PortReport> reports) {
  // Without this, an empty listing would be spread over two lines.
  if (reports.empty()) return "[]\n";
  std::string out = "[\n";
  for (std::size_t i = 0; i < reports.size(); ++i) {
    out += "  ";
    out += port_object(reports[i]);
    // JSON allows no comma after the last element, so that one gets only the line break.
    out += i + 1 < reports.size() ? ",\n" : "\n";
  }
  out += "]\n";
  return out;
}

}  // namespace ports_tool
