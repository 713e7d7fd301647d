#include "lib/find_device_port.hpp"

#include <utility>

#include "lib/device.hpp"
#include "serial/list_ports.hpp"

namespace velk_update {

Result<std::string, ByteModeError> select_device_port(
    Result<std::vector<PortInfo>, SerialError> listing) {
  if (!listing) return unexpected(ByteModeError::serial(std::move(listing).error()));
  // Several matches (two devices, or one device offering several ports): the
  // first listed wins; the lister is responsible for a stable order.
  for (PortInfo& port : listing.value()) {
    if (port.usb && port.usb->vid == kDeviceUsbVid && port.usb->pid == kDeviceUsbPid) {
      return std::move(port.port_name);
    }
  }
  return unexpected(ByteModeError::application(ApplicationErrorKind::NoMicroPresent));
}

Result<std::string, ByteModeError> find_device_port() {
  return select_device_port(list_ports());
}

}  // namespace velk_update
