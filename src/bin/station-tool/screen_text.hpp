#pragma once

// The station's screen on a terminal: one line per device present (port,
// USB serial number, state) and a line of totals, each cut to fit the
// terminal's width so that none wraps. Redrawn in place: the cursor goes back
// up over the lines drawn before, each line is rewritten and erased to its
// end, and whatever is left below is erased.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "bin/station-tool/device_state.hpp"
#include "bin/station-tool/station.hpp"

namespace station_tool {

// "waiting", "held by 1234", "erasing", "writing 42 %", "done in 4.7 s",
// "FAILED: Operation timed out".
std::string state_text(const DeviceState& device);

struct ScreenFacts {
  StationTotals totals;
  std::string since;  // when the station started, as shown
  bool stopping = false;
};

// The lines without line feeds, each at most `columns` - 1 columns wide.
std::vector<std::string> screen_lines(const std::vector<DeviceState>& devices,
                                      const ScreenFacts& facts, std::size_t columns);

// The bytes that replace `previous_lines` lines drawn before with `lines`.
// After the terminal's width changed, the lines drawn before may have been
// rewrapped into more rows (or not: terminals differ), so the screen is
// cleared and drawn from its top instead.
std::string redraw(std::size_t previous_lines, const std::vector<std::string>& lines,
                   bool width_changed = false);

}  // namespace station_tool
