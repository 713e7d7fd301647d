#pragma once

// JSON strings for the machine-readable listing. USB strings and process names
// come from devices and other users: every control character is escaped, so
// the document stays one valid text whatever they hold.

#include <string>
#include <string_view>

namespace ports_tool {

// Appends `text` as a JSON string, quotes included. Bytes that are not UTF-8
// become U+FFFD; control characters (C0, DEL and C1) become \uXXXX escapes, or
// the short forms JSON has for some of them.
void append_json_string(std::string& out, std::string_view text);

}  // namespace ports_tool
