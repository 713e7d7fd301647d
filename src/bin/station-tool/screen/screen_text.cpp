#include "bin/station-tool/screen/screen_text.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "base/display_width.hpp"
#include "bin/front-end/cli/style.hpp"
#include "bin/station-tool/screen/event_text.hpp"
#include "bin/station-tool/screen/shown_text.hpp"

namespace station_tool {
namespace {

using velk_update::cut_to_width;
using velk_update::display_width;
using velk_update::pad_to_width;

// Which rows stay when not all fit. A failed board is to be taken off and
// looked at, a done one to be unplugged so the next can take its place: both
// wait on a hand at the bench, and a station whose done boards are out of
// sight stands idle. Held and no access wait on the operator too, but at the
// station (another program, this user's rights), and stay so until that is
// seen to; an update under way only wants watching, a waiting device nothing.
int urgency(Phase phase) {
  switch (phase) {
    case Phase::Failed: return 0;
    case Phase::Done:
    case Phase::Skipped: return 1;
    case Phase::Held:
    case Phase::NoAccess: return 2;
    case Phase::Erasing:
    case Phase::Writing: return 3;
    case Phase::Waiting: return 4;
  }
  return 4;
}

// Which devices get a line of their own: the `count` most urgent, in the
// order they came in within the same urgency.
std::vector<bool> shown_devices(const std::vector<DeviceState>& devices, std::size_t count) {
  std::vector<std::size_t> order(devices.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return urgency(devices[a].phase) < urgency(devices[b].phase);
  });
  std::vector<bool> shown(devices.size(), false);
  for (std::size_t i = 0; i < count && i < order.size(); ++i) shown[order[i]] = true;
  return shown;
}

// The rest line's parts, in the order of urgency.
constexpr Phase kRestOrder[] = {Phase::Failed,   Phase::Done,    Phase::Skipped, Phase::Held,
                                Phase::NoAccess, Phase::Erasing, Phase::Writing, Phase::Waiting};

std::string_view rest_name(Phase phase, bool stopping) {
  switch (phase) {
    case Phase::Failed: return "failed";
    case Phase::Done: return "done";
    case Phase::Skipped: return "skipped";
    case Phase::Held: return "held";
    case Phase::NoAccess: return "no access";
    case Phase::Erasing: return "erasing";
    case Phase::Writing: return "writing";
    case Phase::Waiting: return stopping ? "will not start" : "waiting";
  }
  return {};
}

// "... and 4 more: 2 writing, 2 waiting"; where that is too wide, the last
// parts give way to "...", and the count alone is cut last.
std::string rest_line(const std::vector<DeviceState>& devices, const std::vector<bool>& shown,
                      bool stopping, std::size_t room) {
  std::size_t hidden = 0;
  std::vector<std::string> parts;
  for (const Phase phase : kRestOrder) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      if (!shown[i] && devices[i].phase == phase) ++count;
    }
    if (count > 0) parts.push_back(fmt::format("{} {}", count, rest_name(phase, stopping)));
    hidden += count;
  }
  const std::string head = fmt::format("... and {} more", hidden);
  for (std::size_t keep = parts.size();; --keep) {
    std::string line = head;
    for (std::size_t i = 0; i < keep; ++i) line += (i == 0 ? ": " : ", ") + parts[i];
    if (keep > 0 && keep < parts.size()) line += ", ...";
    if (keep == 0 || display_width(line) <= room) return cut_to_width(line, room);
  }
}

// The colours of the states that want a hand; the front end's styles are
// named for the command line's use of the same colours.
std::optional<front_end::Style> state_style(Phase phase) {
  switch (phase) {
    case Phase::Failed: return front_end::Style::Error;  // bold red
    case Phase::Done:
    case Phase::Skipped: return front_end::Style::Valid;  // green
    case Phase::Held:
    case Phase::NoAccess: return front_end::Style::Invalid;  // yellow
    default: return std::nullopt;
  }
}

}  // namespace

namespace {

std::string phase_text(const DeviceState& device, bool stopping) {
  switch (device.phase) {
    case Phase::Waiting: return stopping ? "will not start: stopping" : "waiting";
    case Phase::Held: {
      std::string text = device.holder_pid ? fmt::format("held by {}", *device.holder_pid)
                                           : std::string("held by another program");
      if (!device.holder_owner.empty()) {
        text += " (lock file of user " + printable(device.holder_owner) + ")";
      }
      return text;
    }
    case Phase::NoAccess:
      return device.access_advice.empty() ? std::string("no access")
                                          : "no access: " + printable(device.access_advice);
    case Phase::Erasing: return "erasing";
    case Phase::Writing: return fmt::format("writing {} %", device.percent);
    case Phase::Done: return "done in " + seconds_text(device.took);
    case Phase::Failed:
      return (device.unplugged ? "FAILED (unplugged): " : "FAILED: ") +
             printable(device.error_short);
    case Phase::Skipped: {
      // "2026-12-16T08:00:00.000Z" as "2026-12-16 08:00 UTC", short enough
      // to stay on an 80-column row beside slot, port and serial number.
      const std::string at = printable(device.flashed_at);
      const bool record_time = at.size() == 24 && at[10] == 'T' && at.ends_with('Z');
      return "already holds this image (" +
             (record_time ? at.substr(0, 10) + " " + at.substr(11, 5) + " UTC" : at) + ")";
    }
  }
  return {};
}

}  // namespace

std::string state_text(const DeviceState& device, bool stopping) {
  if (!device.not_every_process_seen) return phase_text(device, stopping);
  return phase_text(device, stopping) + " (could not look at every process)";
}

std::vector<std::string> screen_lines(const std::vector<DeviceState>& devices,
                                      const ScreenFacts& facts, std::size_t columns,
                                      std::optional<std::size_t> rows) {
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  // The widths of all the devices present, not only of those shown, so the
  // columns stay put as devices move in and out of view.
  std::size_t slot_width = 0;
  std::size_t port_width = 0;
  std::size_t serial_width = 0;
  // The port has a column of its own only where a slot is not the port.
  bool port_column = false;
  for (const DeviceState& device : devices) {
    port_column = port_column || slot_of(device) != device.port;
    slot_width = std::max(slot_width, display_width(printable(slot_of(device))));
    port_width = std::max(port_width, display_width(printable(device.port)));
    serial_width = std::max(serial_width, display_width(printable(device.serial.value_or(""))));
  }
  // The lines, the firmware's and the totals included, stay one short of the
  // rows (but the firmware's, the totals and the record's trouble are always
  // drawn, and the stop line where there is room beside them). The
  // firmware's is left out only where none is named.
  std::vector<std::string> lines;
  if (!facts.firmware.empty()) lines.push_back(cut_to_width(facts.firmware, room));
  const std::size_t header = lines.size();
  const std::size_t fixed = facts.record ? 2 : 1;
  const std::size_t most_lines =
      rows ? std::max<std::size_t>(*rows, header + 2) - header - 1 : devices.size() + fixed + 1;
  const bool stop_line = facts.stopping && most_lines > fixed;
  const std::size_t reserved = fixed + (stop_line ? 1 : 0);
  const std::size_t device_room = most_lines > reserved ? most_lines - reserved : 0;
  const bool all_fit = devices.size() <= device_room;
  const std::size_t device_lines =
      all_fit ? devices.size() : (device_room > 0 ? device_room - 1 : 0);
  const std::vector<bool> shown = shown_devices(devices, device_lines);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!shown[i]) continue;
    const DeviceState& device = devices[i];
    std::string prefix = pad_to_width(printable(slot_of(device)), slot_width) + "  ";
    if (port_column) prefix += pad_to_width(printable(device.port), port_width) + "  ";
    if (serial_width > 0) {
      prefix += pad_to_width(printable(device.serial.value_or("")), serial_width) + "  ";
    }
    std::string state = state_text(device, facts.stopping);
    if (device.unknown_if_flashed) state += "; no serial number: cannot tell if flashed";
    std::string line = cut_to_width(prefix + state, room);
    // Styled after the cut, which measures plain text: the state, as much of
    // it as fits.
    const std::optional<front_end::Style> style = state_style(device.phase);
    if (facts.colour && style && line.size() > prefix.size()) {
      line = prefix + front_end::styled(*style, std::string_view(line).substr(prefix.size()), true);
    }
    lines.push_back(std::move(line));
  }
  // Where even this line has no room, the totals still count every device.
  if (!all_fit && device_room > 0) lines.push_back(rest_line(devices, shown, facts.stopping, room));
  // A line of its own: beside the totals it would push them past the width.
  if (stop_line) lines.push_back(cut_to_width("stopping: Ctrl-C again to interrupt", room));
  if (facts.record) {
    lines.push_back(cut_to_width("RECORD NOT WRITTEN: " + printable(facts.record->reason) + "; " +
                                     lines_text(facts.record->waiting) +
                                     " waiting, no update starts",
                                 room));
  }
  std::string totals = fmt::format("{} done, {} failed, ", facts.totals.done, facts.totals.failed);
  if (facts.totals.interrupted > 0) {
    totals += fmt::format("{} interrupted, ", facts.totals.interrupted);
  }
  if (facts.totals.skipped > 0) totals += fmt::format("{} skipped, ", facts.totals.skipped);
  totals += fmt::format("{} present since {}", facts.totals.present, facts.since);
  lines.push_back(cut_to_width(totals, room));
  return lines;
}

std::string redraw(std::size_t previous_lines, const std::vector<std::string>& lines,
                   bool size_changed) {
  std::string out;
  if (size_changed) {
    out += "\x1b[H\x1b[2J";
  } else if (previous_lines > 0) {
    out += fmt::format("\x1b[{}A", previous_lines);
  }
  for (const std::string& line : lines) out += "\r" + line + "\x1b[K\n";
  out += "\x1b[J";
  return out;
}

}  // namespace station_tool
