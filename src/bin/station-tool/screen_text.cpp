#include "bin/station-tool/screen_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "bin/station-tool/event_text.hpp"
#include "bin/station-tool/shown_text.hpp"

namespace station_tool {
namespace {

// Columns of valid UTF-8 text, one per code point (the text is printable()).
std::size_t columns_of(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xc0) != 0x80; }));
}

std::string cut(std::string text, std::size_t columns) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((text[i] & 0xc0) == 0x80) continue;
    if (seen == columns) {
      text.resize(i);
      break;
    }
    ++seen;
  }
  return text;
}

std::string padded(const std::string& text, std::size_t columns) {
  const std::size_t have = columns_of(text);
  return have >= columns ? text : text + std::string(columns - have, ' ');
}

}  // namespace

std::string state_text(const DeviceState& device) {
  switch (device.phase) {
    case Phase::Waiting: return "waiting";
    case Phase::Held:
      return device.holder_pid ? fmt::format("held by {}", *device.holder_pid)
                               : std::string("held by another program");
    case Phase::Erasing: return "erasing";
    case Phase::Writing: return fmt::format("writing {} %", device.percent);
    case Phase::Done: return "done in " + seconds_text(device.took);
    case Phase::Failed: return "FAILED: " + printable(device.error_short);
  }
  return {};
}

std::vector<std::string> screen_lines(const std::vector<DeviceState>& devices,
                                      const ScreenFacts& facts, std::size_t columns) {
  const std::size_t room = columns > 1 ? columns - 1 : 0;
  std::size_t port_width = 0;
  std::size_t serial_width = 0;
  for (const DeviceState& device : devices) {
    port_width = std::max(port_width, columns_of(printable(device.port)));
    serial_width = std::max(serial_width, columns_of(printable(device.serial)));
  }
  std::vector<std::string> lines;
  for (const DeviceState& device : devices) {
    std::string line = padded(printable(device.port), port_width) + "  ";
    if (serial_width > 0) line += padded(printable(device.serial), serial_width) + "  ";
    line += state_text(device);
    lines.push_back(cut(std::move(line), room));
  }
  std::string totals = fmt::format("{} done, {} failed, {} present since {}", facts.totals.done,
                                   facts.totals.failed, facts.totals.present, facts.since);
  if (facts.stopping) totals += "; stopping (Ctrl-C again interrupts)";
  lines.push_back(cut(std::move(totals), room));
  return lines;
}

std::string redraw(std::size_t previous_lines, const std::vector<std::string>& lines,
                   bool width_changed) {
  std::string out;
  if (width_changed) {
    out += "\x1b[H\x1b[2J";
  } else if (previous_lines > 0) {
    out += fmt::format("\x1b[{}A", previous_lines);
  }
  for (const std::string& line : lines) out += "\r" + line + "\x1b[K\n";
  out += "\x1b[J";
  return out;
}

}  // namespace station_tool
