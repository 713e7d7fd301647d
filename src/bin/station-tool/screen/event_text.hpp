#pragma once

// The station's events as lines: plain text for logs and people reading a
// pipe, or one JSON object per line for programs (--json). Both start with
// the UTC time.
//
//   2026-12-17T21:30:05.120Z start fw.bin 65536 bytes sha256 9f86... velk-station 0.1.1
//   2026-12-17T21:30:05.123Z plugged /dev/ttyACM0 slot A1 serial 0001
//   2026-12-17T21:30:09.871Z done /dev/ttyACM0 slot A1 serial 0001 in 4.7 s
//   2026-12-17T21:31:00.002Z totals 1 done, 0 failed, 0 interrupted, 0 skipped, 0 not started
//   {"time":"2026-12-17T21:30:09.871Z","event":"done","port":"/dev/ttyACM0",
//    "slot":"A1","location":"1-1.3","serial":"0001","seconds":4.748}   (one line)
//
// A device without a serial number has "serial":null, one whose serial number
// is empty "serial":"".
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

#include "bin/station-tool/loop/station.hpp"
#include "bin/station-tool/loop/station_event.hpp"
#include "bin/station-tool/record/record_line.hpp"

namespace station_tool {

std::string event_name(EventKind kind);

std::string event_line(const StationEvent& event, std::chrono::system_clock::time_point when);
std::string event_json(const StationEvent& event, std::chrono::system_clock::time_point when);

// The JSON events' form: raised when a member changes meaning or goes, not
// when one is added.
inline constexpr int kEventSchema = 1;

// What a session works with, told by its first line.
struct SessionFacts {
  FirmwareFacts firmware;
  std::string version;
  std::size_t jobs = 0;  // 0: no limit
  std::optional<unsigned> count;
  bool skip_flashed = false;
  std::optional<std::string> record;
  std::optional<std::string> slots;
};

// The first line of a session.
std::string start_line(const SessionFacts& facts, std::chrono::system_clock::time_point when);
std::string start_json(const SessionFacts& facts, std::chrono::system_clock::time_point when);

// The last line of a session, after every update has ended; `record` when
// lines could not be written to the record:
//   2026-12-17T21:30:09.871Z totals 3 done, 0 failed, 0 interrupted, 0 skipped,
//   0 not started; the record could not be written (no space left on the
//   device): 1 line not in it                                        (one line)
//   {...,"event":"totals","done":3,"failed":0,"interrupted":0,"skipped":0,
//   "not_started":0,"record_error":"no space left on the device","unwritten":1}
std::string totals_line(const StationTotals& totals, std::chrono::system_clock::time_point when,
                        const std::optional<RecordTrouble>& record = std::nullopt);
std::string totals_json(const StationTotals& totals, std::chrono::system_clock::time_point when,
                        const std::optional<RecordTrouble>& record = std::nullopt);

// "1 line", "2 lines"
std::string lines_text(std::size_t count);

// "4.7 s"
std::string seconds_text(std::chrono::milliseconds took);

}  // namespace station_tool
