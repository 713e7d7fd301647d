#pragma once

// Text from a device (its USB serial number) or from the user (a port name,
// a file name) made safe for each output: valid UTF-8 without control bytes
// for lines people read, CSV fields for the record.

#include <string>
#include <string_view>

namespace station_tool {

// Valid UTF-8 with every control character shown as '?', so a serial number
// cannot move the cursor or end a line.
std::string printable(std::string_view text);

// A CSV field: quoted, with quotes doubled, when it holds a comma, a quote or
// a line break; as it is otherwise.
std::string csv_field(std::string_view text);

}  // namespace station_tool
