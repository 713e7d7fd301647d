#include "lib/find_device_port.hpp"

#include <utility>

#include "lib/device.hpp"
#include "serial/list_ports.hpp"

namespace velk_update {

bool is_device_port(const PortInfo& port) {
  return port.usb && port.usb->vid == kDeviceUsbVid && port.usb->pid == kDeviceUsbPid;
}

const PortInfo* first_device_port(std::span<const PortInfo> ports) {
  // Several matches (two devices, or one device offering several ports): the
  // first listed wins; the lister is responsible for a stable order.
  for (const PortInfo& port : ports) {
    if (is_device_port(port)) return &port;
  }
  return nullptr;
}

Result<std::string, ByteModeError> select_device_port(
    Result<std::vector<PortInfo>, SerialError> listing) {
  return std::move(listing)
      .transform_error(ByteModeError::serial)
      .and_then([](std::vector<PortInfo> ports) -> Result<std::string, ByteModeError> {
        const PortInfo* chosen = first_device_port(ports);
        if (chosen == nullptr) {
          return unexpected(ByteModeError::application(ApplicationErrorKind::NoMicroPresent));
        }
        return chosen->port_name;
      });
}

Result<std::string, ByteModeError> find_device_port() {
  return select_device_port(list_ports());
}

}  // namespace velk_update
