/*
 * Builds the plain text form of the port reports. Each block starts with a heading line, followed
 * by labelled lines aligned in one column; facts that are absent produce no line. Strings from the
 * device or the system pass through one escaping helper before they join the output. The closing
 * lines depend on which report carries the chosen mark and on how many ports were left out.
 */
#include "bin/ports-tool/ports_text.hpp"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <vector>

#include "base/text_form.hpp"
#include "base/utf8.hpp"
#include "lib/device.hpp"

namespace ports_tool {
namespace {

// Labels end before this column; values start two spaces after the widest.
constexpr std::size_t kLabelWidth = 13;

// USB strings and names come from the device and the system: a control
// character in them must not reach the terminal as such, so such a text is
// shown quoted, with escapes.
std::string shown(std::string_view text) {
  // Repaired first, so that the check below and the quoting work on the same valid text.
  std::string valid = velk_update::to_valid_utf8(text);
  for (const char32_t c : velk_update::decode_lossy(valid)) {
    // Covers the controls below the space, DEL, and 0x80 to 0x9F. A tab forces quoting, while an
    // accented letter such as U+00E9 passes unchanged.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      std::string quoted;
      velk_update::append_quoted(quoted, valid);
      return quoted;
    }
  }
  return valid;
}

void add_line(std::string& out, std::string_view label, std::string_view value) {
  out += "  ";
  out += label;
  // Pads by unsigned subtraction, so a label must not outgrow the column. "names" gets 13 - 5 + 2
  // = 10 blanks and "serial number" gets 2; both values then start after 17 characters.
  out.append(kLabelWidth - label.size() + 2, ' ');
  out += value;
  out += '\n';
}

void add_lines(std::string& out, std::string_view label, const std::vector<std::string>& values) {
  // Later values get an empty label, which pads to the same column. An empty list writes nothing.
  for (std::size_t i = 0; i < values.size(); ++i) add_line(out, i == 0 ? label : "", values[i]);
}

std::string usb_id(std::uint16_t vid, std::uint16_t pid) {
  char text[16];
  // Needs 10 bytes with the terminator: two groups of four digits and a colon. Leading zeros are
  // kept, so 0x5 is written 0005.
  std::snprintf(text, sizeof text, "%04" PRIx16 ":%04" PRIx16, vid, pid);
  return text;
}

std::string process_name(long pid, const std::string& process) {
  std::string out = "process " + std::to_string(pid);
  if (!process.empty()) out += " (" + shown(process) + ")";
  return out;
}

std::string_view kind_text(HoldKind kind) {
  switch (kind) {
    case HoldKind::LockFile: return "lock file";
    case HoldKind::Flock: return "flock";
    case HoldKind::FcntlLock: return "fcntl lock";
    case HoldKind::Open: return "open";
  }
  return "";
}

// One line per process, its ways of holding the port in the order found; a
// lock that names no process gets a line of its own.
std::vector<std::string> holder_lines(const PortHolders& holders) {
  std::vector<std::string> lines;
  std::vector<long> pids;
  for (const PortHolder& holder : holders.found) {
    if (!holder.pid) {
      std::string line(kind_text(holder.kind));
      if (holder.kind == HoldKind::LockFile) line += " " + shown(holder.lock_path);
      lines.push_back(line + " naming no process");
      continue;
    }
    // The first entry of a process has already gathered all its others, so later ones are skipped.
    // With 812 flock, 900 open, 812 open, the lines are "812: flock, open" and then "900: open".
    if (std::find(pids.begin(), pids.end(), *holder.pid) != pids.end()) continue;
    pids.push_back(*holder.pid);
    std::string line = process_name(*holder.pid, holder.process) + ": ";
    bool first = true;
    for (const PortHolder& same : holders.found) {
      // Entries without a PID never match here, since holder.pid is set at this point.
      if (same.pid != holder.pid) continue;
      if (!first) line += ", ";
      first = false;
      line += kind_text(same.kind);
      if (same.kind == HoldKind::LockFile) line += " " + shown(same.lock_path);
    }
    lines.push_back(std::move(line));
  }
  // An empty result means "nobody" only when the view was complete; a partial view has to say that
  // holders may be hidden.
  if (lines.empty()) {
    lines.push_back(holders.partial
                        ? "nobody seen; other users' processes are hidden (root sees all)"
                        : "nobody");
  } else if (holders.partial) {
    lines.push_back("other users' processes are hidden (root sees all)");
  }
  return lines;
}

}  // namespace

std::string port_block(const PortReport& report) {
  const velk_update::PortInfo& port = report.port;
  std::string out = port.port_name.empty() ? "(unreadable name)" : shown(port.port_name);
  if (port.usb) {
    out += "  " + usb_id(port.usb->vid, port.usb->pid);
  } else {
    out += "  no USB id";
  }
  if (report.velk_device) {
    out += "  Velk device";
    if (report.chosen) out += ", velk-update's choice without PORT";
  }
  out += '\n';
  if (port.usb) {
    if (port.usb->serial) add_line(out, "serial number", shown(*port.usb->serial));
    if (port.usb->manufacturer) add_line(out, "manufacturer", shown(*port.usb->manufacturer));
    if (port.usb->product) add_line(out, "product", shown(*port.usb->product));
  }
  std::vector<std::string> names;
  for (const std::string& name : report.names) names.push_back(shown(name));
  add_lines(out, "names", names);
  // An absent holders value writes no line, while a present but empty one writes "nobody" or its
  // partial form.
  if (report.holders) add_lines(out, "held by", holder_lines(*report.holders));
  if (report.access) {
    add_line(out, "access",
             report.access->allowed ? "read and write" : "denied: " + report.access->advice);
  }
  add_lines(out, "udev rule", report.rule_note);
  return out;
}

std::string ports_text(std::span<const PortReport> reports, std::size_t left_out) {
  std::string out;
  // Points into the caller's span. Should several reports be marked, the closing line names the
  // last.
  const PortReport* chosen = nullptr;
  for (const PortReport& report : reports) {
    out += port_block(report);
    out += '\n';
    if (report.chosen) chosen = &report;
  }
  // When ports were left out, an empty list does not mean that none exist, so this line gives way
  // to the count below.
  if (reports.empty() && left_out == 0) out += "No serial ports present.\n\n";
  if (chosen != nullptr) {
    out += "velk-update without PORT takes " + shown(chosen->port.port_name) + ".\n";
  } else {
    out += "No Velk device (USB " + usb_id(velk_update::kDeviceUsbVid, velk_update::kDeviceUsbPid) +
           "): velk-update without PORT ends with NoMicroPresent.\n";
  }
  if (left_out > 0) {
    out += "Left out: " + std::to_string(left_out) + (left_out == 1 ? " port" : " ports") +
           " with no hardware behind them (--all lists them).\n";
  }
  return out;
}

}  // namespace ports_tool
