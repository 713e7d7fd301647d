#include "bin/station-tool/screen_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/display_width.hpp"
#include "bin/station-tool/event_text.hpp"
#include "bin/station-tool/shown_text.hpp"

namespace station_tool {
namespace {

using velk_update::cut_to_width;
using velk_update::display_width;
using velk_update::pad_to_width;

// The operator's attention first: a failed or held device wants a hand, an
// update under way is what is being watched, a done one only waits to be
// unplugged.
int urgency(Phase phase) {
  switch (phase) {
    case Phase::Failed: return 0;
    case Phase::Held: return 1;
    case Phase::Erasing:
    case Phase::Writing: return 2;
    case Phase::Waiting: return 3;
    case Phase::Done:
    case Phase::Skipped: return 4;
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

// A device's slot is its port where nothing better is known.
const std::string& slot_of(const DeviceState& device) {
  return device.slot.empty() ? device.port : device.slot;
}

}  // namespace

namespace {

std::string phase_text(const DeviceState& device) {
  switch (device.phase) {
    case Phase::Waiting: return "waiting";
    case Phase::Held: {
      std::string text = device.holder_pid ? fmt::format("held by {}", *device.holder_pid)
                                           : std::string("held by another program");
      if (!device.holder_owner.empty()) {
        text += " (lock file of user " + printable(device.holder_owner) + ")";
      }
      return text;
    }
    case Phase::Erasing: return "erasing";
    case Phase::Writing: return fmt::format("writing {} %", device.percent);
    case Phase::Done: return "done in " + seconds_text(device.took);
    case Phase::Failed: return "FAILED: " + printable(device.error_short);
    case Phase::Skipped:
      return "already holds this image (updated " + printable(device.flashed_at) + ")";
  }
  return {};
}

}  // namespace

std::string state_text(const DeviceState& device) {
  if (!device.not_every_process_seen) return phase_text(device);
  return phase_text(device) + " (could not look at every process)";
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
  // drawn). The firmware's is left out only where none is named.
  std::vector<std::string> lines;
  if (!facts.firmware.empty()) lines.push_back(cut_to_width(facts.firmware, room));
  const std::size_t fixed = facts.record ? 2 : 1;
  const std::size_t most_lines =
      rows ? std::max<std::size_t>(*rows, lines.size() + 2) - lines.size() - 1
           : devices.size() + fixed;
  const bool all_fit = devices.size() + fixed <= most_lines;
  const std::size_t device_lines =
      all_fit ? devices.size() : (most_lines > fixed ? most_lines - fixed - 1 : 0);
  const std::vector<bool> shown = shown_devices(devices, device_lines);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!shown[i]) continue;
    const DeviceState& device = devices[i];
    std::string line = pad_to_width(printable(slot_of(device)), slot_width) + "  ";
    if (port_column) line += pad_to_width(printable(device.port), port_width) + "  ";
    if (serial_width > 0) {
      line += pad_to_width(printable(device.serial.value_or("")), serial_width) + "  ";
    }
    line += state_text(device);
    if (device.unknown_if_flashed) line += "; no serial number: cannot tell if flashed";
    lines.push_back(cut_to_width(line, room));
  }
  // Where even this line has no room, the totals still count every device.
  if (!all_fit && most_lines > fixed) {
    lines.push_back(
        cut_to_width(fmt::format("... and {} more", devices.size() - device_lines), room));
  }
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
  if (facts.stopping) totals += "; stopping (Ctrl-C again interrupts)";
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
