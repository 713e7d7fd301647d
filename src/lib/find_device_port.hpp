#pragma once

#include <span>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "serial/port_info.hpp"

namespace velk_update {

// The first listed port of a USB device 353F:A101. A failed listing becomes
// TransportError(SerialPortError(e)); no match ApplicationError(NoMicroPresent).
Result<std::string, ByteModeError> find_device_port();

// Whether the port belongs to a Velk device: a USB device 353F:A101.
bool is_device_port(const PortInfo& port);

// The entry the automatic choice takes: the first device port in list order,
// or nothing. velk-update and velk-ports both choose through it.
const PortInfo* first_device_port(std::span<const PortInfo> ports);

// The selection over a given listing; find_device_port() feeds it list_ports().
Result<std::string, ByteModeError> select_device_port(
    Result<std::vector<PortInfo>, SerialError> listing);

}  // namespace velk_update
