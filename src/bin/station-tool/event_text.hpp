#pragma once

// The station's events as lines: plain text for logs and people reading a
// pipe, or one JSON object per line for programs (--json). Both start with
// the UTC time.
//
//   2026-12-17T21:30:05.123Z plugged /dev/ttyACM0 serial 0001
//   2026-12-17T21:30:09.871Z done /dev/ttyACM0 serial 0001 in 4.7 s
//   {"time":"2026-12-17T21:30:09.871Z","event":"done","port":"/dev/ttyACM0",
//    "serial":"0001","seconds":4.748}                       (one line)

#include <chrono>
#include <string>

#include "bin/station-tool/station.hpp"
#include "bin/station-tool/station_event.hpp"

namespace station_tool {

std::string event_name(EventKind kind);

std::string event_line(const StationEvent& event, std::chrono::system_clock::time_point when);
std::string event_json(const StationEvent& event, std::chrono::system_clock::time_point when);

// The last line of a session, after every update has ended.
std::string totals_line(const StationTotals& totals);
std::string totals_json(const StationTotals& totals, std::chrono::system_clock::time_point when);

// "4.7 s"
std::string seconds_text(std::chrono::milliseconds took);

}  // namespace station_tool
