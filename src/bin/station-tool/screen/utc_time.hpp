#pragma once

// Wall-clock times as the event lines and the record write them: UTC, to the
// millisecond, "2026-12-17T21:30:05.123Z".

#include <chrono>
#include <string>

namespace station_tool {

std::string utc_text(std::chrono::system_clock::time_point when);

}  // namespace station_tool
