/*
 * Formats a time point as UTC text by splitting it into a date and a time of day.
 */
#include "bin/station-tool/screen/utc_time.hpp"

#include <fmt/format.h>

namespace station_tool {

std::string utc_text(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto ms = floor<milliseconds>(when);
  // Rounds down even before 1970, so ms - day stays from zero to just under 24 hours.
  const auto day = floor<days>(ms);
  const year_month_day date{day};
  const hh_mm_ss time{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     time.hours().count(), time.minutes().count(), time.seconds().count(),
                     time.subseconds().count());
}

}  // namespace station_tool
