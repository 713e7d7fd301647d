#pragma once

// JSON strings for what the programs write for other programs. Port names,
// USB strings, process names and error texts come from devices, the system
// and other users: every control character is escaped, so each document or
// line stays one valid JSON text, and none reaches a terminal it is shown on
// as such, whatever they hold. The invisible characters that change how the
// text around them reads (a U+202E in a serial number turns the rest of the
// line around) are escaped too, by the rule the screen shows them as '?'
// by: a reader gets the same string back, a terminal shows the escape.

#include <string>
#include <string_view>

namespace front_end {

// Appends `text` as a JSON string, quotes included. Bytes that are not UTF-8
// become U+FFFD; control characters (C0, DEL and C1) and every other
// character velk_update::is_printable refuses become \uXXXX escapes (a
// surrogate pair above U+FFFF), or the short forms JSON has for some of them.
void append_json_string(std::string& out, std::string_view text);

// The same as a string of its own.
std::string json_string(std::string_view text);

}  // namespace front_end
