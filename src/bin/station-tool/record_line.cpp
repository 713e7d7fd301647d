/*
 * Turns one ended update into its line of the CSV record, passing the free text through csv_field
 * and joining the parts in the header's order.
 */
#include "bin/station-tool/record_line.hpp"

#include <fmt/format.h>

#include "bin/station-tool/event_text.hpp"
#include "bin/station-tool/shown_text.hpp"
#include "bin/station-tool/utc_time.hpp"

namespace station_tool {

std::string record_line(const StationEvent& event, const FirmwareFacts& firmware,
                        std::chrono::system_clock::time_point when) {
  // 4748 ms splits into 4 and 748; padded to three digits, 4005 ms reads "4.005" and not "4.5".
  return fmt::format("{},{},{},{},{},{},{},{},{}.{:03}\n", utc_text(when), csv_field(event.port),
                     csv_field(event.serial), csv_field(firmware.name), firmware.size,
                     firmware.sha256, event_name(event.kind), csv_field(event.error),
                     event.took.count() / 1000, event.took.count() % 1000);
}

}  // namespace station_tool
