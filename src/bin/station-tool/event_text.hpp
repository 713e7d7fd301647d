#pragma once

// The station's events as lines: plain text for logs and people reading a
// pipe, or one JSON object per line for programs (--json). Both start with
// the UTC time.
//
//   2026-12-17T21:30:05.123Z plugged /dev/ttyACM0 serial 0001
//   2026-12-17T21:30:09.871Z done /dev/ttyACM0 serial 0001 in 4.7 s
//   {"time":"2026-12-17T21:30:09.871Z","event":"done","port":"/dev/ttyACM0",
//    "serial":"0001","seconds":4.748}                       (one line)
//
// The record's own events name no port:
//
//   2026-12-17T21:30:09.871Z record-failed no space left on the device; no
//   update starts until the record is written                 (one line)
//   2026-12-17T21:31:02.100Z record-resumed every line written; updates
//   start again                                               (one line)
//   {"time":"...","event":"record-failed","error":"no space left on the device"}

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "bin/station-tool/station.hpp"
#include "bin/station-tool/station_event.hpp"

namespace station_tool {

std::string event_name(EventKind kind);

std::string event_line(const StationEvent& event, std::chrono::system_clock::time_point when);
std::string event_json(const StationEvent& event, std::chrono::system_clock::time_point when);

// The last line of a session, after every update has ended; `record` when
// lines could not be written to the record:
//   velk-station: 3 done, 0 failed; the record could not be written (no space
//   left on the device): 1 line not in it                          (one line)
//   {...,"event":"totals","done":3,"failed":0,"record_error":"no space left
//   on the device","unwritten":1}                                   (one line)
std::string totals_line(const StationTotals& totals,
                        const std::optional<RecordTrouble>& record = std::nullopt);
std::string totals_json(const StationTotals& totals, std::chrono::system_clock::time_point when,
                        const std::optional<RecordTrouble>& record = std::nullopt);

// "1 line", "2 lines"
std::string lines_text(std::size_t count);

// "4.7 s"
std::string seconds_text(std::chrono::milliseconds took);

}  // namespace station_tool
