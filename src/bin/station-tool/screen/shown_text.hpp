#pragma once

// Text from a device (its USB serial number) or from the user (a port name,
// a file name) made safe for lines people read: valid UTF-8 without control
// bytes.

#include <string>
#include <string_view>

namespace station_tool {

// Valid UTF-8 with every character that would not show as itself shown as
// '?': C0 and C1 controls (a serial number's U+009B is a terminal's CSI), and
// the invisible ones that make a line read as another (a right-to-left
// override, a zero-width space), so a serial number cannot move the cursor,
// end a line or disguise itself.
std::string printable(std::string_view text);

}  // namespace station_tool
