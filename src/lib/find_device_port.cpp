#include "lib/find_device_port.hpp"

#include <utility>

#include "lib/device.hpp"
#include "serial/list_ports.hpp"

namespace velk_update {

Result<std::string, ByteModeError> select_device_port(
    Result<std::vector<PortInfo>, SerialError> listing) {
  return std::move(listing)
      .transform_error(ByteModeError::serial)
      .and_then([](std::vector<PortInfo> ports) -> Result<std::string, ByteModeError> {
        // Several matches (two devices, or one device offering several ports):
        // the first listed wins; the lister is responsible for a stable order.
        for (PortInfo& port : ports) {
          if (port.usb && port.usb->vid == kDeviceUsbVid && port.usb->pid == kDeviceUsbPid) {
            return std::move(port.port_name);
          }
        }
        return unexpected(ByteModeError::application(ApplicationErrorKind::NoMicroPresent));
      });
}

Result<std::string, ByteModeError> find_device_port() {
  return select_device_port(list_ports());
}

}  // namespace velk_update
