#pragma once

// The form of one log line on standard error:
//
//   [2024-05-01T09:30:12.345678Z INFO  velk_update] Erasing update region
//
// UTC time with microseconds, the level padded to five, the target, then the
// message with every continuation line indented by four spaces. With colour,
// the brackets and the level are each wrapped in their own SGR sequences.

#include <chrono>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace update_tool {

// Appends `when` as RFC 3339 in UTC with six fractional digits, truncated:
// "2024-05-01T09:30:12.345678Z".
void append_log_time(std::string& out, std::chrono::system_clock::time_point when);

// Appends the whole line of one record, line feed included.
void append_log_line(std::string& out, velk_update::log::Level level, std::string_view target,
                     std::string_view message, std::chrono::system_clock::time_point when,
                     bool colour);

}  // namespace update_tool
