#pragma once

#include <vector>

#include "base/result.hpp"
#include "serial/port_info.hpp"
#include "serial/serial_error.hpp"

namespace velk_update {

// The serial ports present, from the platform (one implementation per OS).
Result<std::vector<PortInfo>, SerialError> list_ports();

}  // namespace velk_update
