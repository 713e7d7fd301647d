#pragma once

// The platform-neutral half of the Windows port listing: what the device-setup
// functions tell about each device of the "Ports" class, and how that becomes
// a PortInfo. Kept apart from the SetupAPI calls so it is tested everywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/port_info.hpp"

namespace velk_update {

struct SetupPortEntry {
  std::string port_name;                    // the "PortName" value; empty when unreadable
  std::optional<std::string> instance_id;   // e.g. USB\VID_353F&PID_A101\0001
  std::optional<std::string> manufacturer;  // device registry properties, when readable
  std::optional<std::string> product;
  // The first of the device's location paths, e.g.
  // PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3): its socket.
  std::optional<std::string> location{};
};

// The USB vendor and product id of a device instance id of the USB enumerator:
// USB\VID_vvvv&PID_pppp\<serial> for a whole device, and
// USB\VID_vvvv&PID_pppp&MI_nn\<instance path> for one interface of a composite
// device. The last part is kept as the serial number only for a whole device
// whose part is not one Windows made up (those contain '&').
std::optional<UsbIdentity> usb_identity_from_instance_id(std::string_view instance_id);

// The listing in enumeration order, without parallel ports (names starting
// with "LPT").
std::vector<PortInfo> ports_from_setup_entries(std::vector<SetupPortEntry> entries);

}  // namespace velk_update
