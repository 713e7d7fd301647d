#pragma once

// JSON strings for what the programs write for other programs. Port names,
// USB strings, process names and error texts come from devices, the system
// and other users: every control character is escaped, so each document or
// line stays one valid JSON text, and none reaches a terminal it is shown on
// as such, whatever they hold.

#include <string>
#include <string_view>

namespace front_end {

// Appends `text` as a JSON string, quotes included. Bytes that are not UTF-8
// become U+FFFD; control characters (C0, DEL and C1) become \uXXXX escapes, or
// the short forms JSON has for some of them.
void append_json_string(std::string& out, std::string_view text);

// The same as a string of its own.
std::string json_string(std::string_view text);

}  // namespace front_end
