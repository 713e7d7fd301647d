#pragma once

// The station's screen on a terminal: a line naming the firmware, one line
// per device present (slot, port, USB serial number, state) and a line of
// totals, each cut to fit the
// terminal's width so that none wraps. Redrawn in place: the cursor goes back
// up over the lines drawn before, each line is rewritten and erased to its
// end, and whatever is left below is erased.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bin/station-tool/loop/device_state.hpp"
#include "bin/station-tool/loop/station.hpp"

namespace station_tool {

// "waiting" ("will not start: stopping" once the station stops), "held by
// 1234", "no access: crw-rw---- root:dialout: add ...", "erasing", "writing
// 42 %", "done in 4.7 s", "FAILED: no answer from the device", "FAILED
// (unplugged): the port went away"; "... (could not look at every process)"
// when the look for other programs using the port was cut short.
std::string state_text(const DeviceState& device, bool stopping = false);

struct ScreenFacts {
  StationTotals totals;
  std::string since;  // when the station started, as shown
  bool stopping = false;
  std::optional<RecordTrouble> record;  // set while the record cannot be written
  // The states in colour: done green, FAILED red, held and no access yellow.
  bool colour = false;
  std::string firmware{};  // the first line: "fw.bin  sha256 9f86d081884c"
};

// The lines without line feeds, each at most `columns` - 1 columns wide and,
// where the terminal's height is known, at most `rows` - 1 of them: each line
// drawn ends with a line feed, so the cursor rests on the row below the last,
// and a line pushed off the top could not be reached again to redraw it.
// When the devices do not fit, those that want the operator's hand come first
// (failed, done, held and no access, updating, then waiting), shown in their
// usual order, and a line "... and 4 more: 2 writing, 2 waiting" stands for
// the rest. Once stopping, a line says how to interrupt; while the record
// cannot be written, a line, always drawn too, says so and why; the totals
// line is always the last.
std::vector<std::string> screen_lines(const std::vector<DeviceState>& devices,
                                      const ScreenFacts& facts, std::size_t columns,
                                      std::optional<std::size_t> rows);

// The bytes that replace `previous_lines` lines drawn before with `lines`.
// After the terminal's size changed, the lines drawn before may have been
// rewrapped into more rows, pushed up into the scrollback by a lower window
// or pulled back from it by a taller one (or not: terminals differ), so the
// screen is cleared and drawn from its top instead.
std::string redraw(std::size_t previous_lines, const std::vector<std::string>& lines,
                   bool size_changed = false);

}  // namespace station_tool
