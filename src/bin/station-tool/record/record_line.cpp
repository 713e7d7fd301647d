/*
 * Turns a finished update into one CSV line, and judges from the start of an existing record
 * whether such lines may follow it. Both depend on the column order of the header constants, so a
 * change of columns must be made in all of them together.
 */
#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/record/csv_field.hpp"

#include <fmt/format.h>

#include "bin/station-tool/screen/event_text.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "bin/station-tool/screen/utc_time.hpp"

namespace station_tool {

std::string record_line(const StationEvent& event, const FirmwareFacts& firmware,
                        std::chrono::system_clock::time_point when) {
  // The duration is split into whole seconds and a three-digit rest: a count of 4748 gives 4.748,
  // and 5 gives 0.005. An event without a slot repeats its port in the last column.
  return fmt::format("{},{},{},{},{},{},{},{},{}.{:03},{}\n", utc_text(when), csv_field(event.port),
                     csv_field(event.serial.value_or("")), csv_field(firmware.name), firmware.size,
                     firmware.sha256, event_name(event.kind), csv_field(event.error),
                     event.took.count() / 1000, event.took.count() % 1000,
                     csv_field(event.slot.empty() ? event.port : event.slot));
}

std::optional<std::string> record_header_refusal(std::string_view start) {
  if (start.empty() || start.starts_with(kRecordHeader)) return std::nullopt;
  if (start.starts_with(kRecordHeaderWithoutSlot)) {
    return std::string(
        "it was started before records had a slot column, and its lines would not line up "
        "with new ones; start a new record file, or move this one aside");
  }
  return std::string(
      "its first line is not the header of a velk-station record "
      "(time,port,serial,firmware,size,sha256,outcome,error,seconds,slot); name a new record "
      "file, or move this one aside");
}

}  // namespace station_tool
