#pragma once

// Whether this user may open a port for reading and writing, and if not,
// what would let them in: the node's owner, group and mode and the group
// database, read without opening the port (an open raises the modem lines).
// One implementation per OS; Windows tells nothing without opening the port.

#include <optional>
#include <string>

namespace front_end {

// The advice for a port this user may not open ("crw-rw---- root:dialout:
// add ann to group dialout ..."), or nothing where the user may open it or
// the system cannot tell.
std::optional<std::string> port_access_advice(const std::string& port);

}  // namespace front_end
