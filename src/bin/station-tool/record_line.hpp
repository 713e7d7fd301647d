#pragma once

// The record of finished updates: CSV (RFC 4180), one header line when the
// file is new, then one line per update that ended:
//
//   time,port,serial,firmware,size,sha256,outcome,error,seconds
//   2026-12-17T21:30:09.871Z,/dev/ttyACM0,0001,fw.bin,65536,9f86...,done,,4.748
//
// outcome is done, failed or interrupted; error is the error's textual form
// (empty when done); seconds is the update's duration to the millisecond.

#include <chrono>
#include <cstdint>
#include <string>

#include "bin/station-tool/station_event.hpp"

namespace station_tool {

struct FirmwareFacts {
  std::string name;  // the path as given on the command line
  std::uint64_t size = 0;
  std::string sha256;
};

inline constexpr std::string_view kRecordHeader =
    "time,port,serial,firmware,size,sha256,outcome,error,seconds\n";

// The line for a Done, Failed or Interrupted event, line feed included.
std::string record_line(const StationEvent& event, const FirmwareFacts& firmware,
                        std::chrono::system_clock::time_point when);

}  // namespace station_tool
