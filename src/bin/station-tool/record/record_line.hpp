#pragma once

// The record of finished updates: CSV (RFC 4180), one header line when the
// file is new, then one line per update that ended:
//
//   time,port,serial,firmware,size,sha256,outcome,error,seconds,slot
//   2026-12-17T21:30:09.871Z,/dev/ttyACM0,0001,fw.bin,65536,9f86...,done,,4.748,A1
//
// outcome is done, failed or interrupted; error is the error's textual form
// (empty when done); seconds is the update's duration to the millisecond;
// slot is the socket as shown (see DeviceState). A device without a serial
// number and one with an empty one both have an empty field.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bin/station-tool/loop/station_event.hpp"

namespace station_tool {

struct FirmwareFacts {
  std::string name;  // the path as given on the command line
  std::uint64_t size = 0;
  std::string sha256;
};

inline constexpr std::string_view kRecordHeader =
    "time,port,serial,firmware,size,sha256,outcome,error,seconds,slot\n";

// The header of records written before the slot column came: their lines
// have a field less, and are not to be continued with lines of this form.
inline constexpr std::string_view kRecordHeaderWithoutSlot =
    "time,port,serial,firmware,size,sha256,outcome,error,seconds\n";

// Why a record whose text starts with `start` must not be appended to, none
// when it may (it is empty, or starts with this form's header).
std::optional<std::string> record_header_refusal(std::string_view start);

// The line for a Done, Failed or Interrupted event, line feed included.
std::string record_line(const StationEvent& event, const FirmwareFacts& firmware,
                        std::chrono::system_clock::time_point when);

}  // namespace station_tool
