#pragma once

// The order of slots on the screen: as text, but a run of digits compared by
// its value, so that a hub's tenth port ("1-1.10") comes after its ninth
// ("1-1.9") and a bench's B10 after B9.

#include <string_view>

namespace station_tool {

bool slot_before(std::string_view a, std::string_view b);

}  // namespace station_tool
