#pragma once

#include <string>
#include <vector>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "serial/port_info.hpp"

namespace velk_update {

// The first listed port of a USB device 353F:A101. A failed listing becomes
// TransportError(SerialPortError(e)); no match ApplicationError(NoMicroPresent).
Result<std::string, ByteModeError> find_device_port();

// The selection over a given listing; find_device_port() feeds it list_ports().
Result<std::string, ByteModeError> select_device_port(
    Result<std::vector<PortInfo>, SerialError> listing);

}  // namespace velk_update
