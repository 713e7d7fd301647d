#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk_update {

// Where the device sits on its bus right now: the kernel gives a device a new
// number each time it is plugged in (or re-enumerated), so a device swapped for
// another on the same port between two looks has another address even when
// the two report the same serial number.
struct UsbAddress {
  unsigned bus = 0;
  unsigned device = 0;
  friend bool operator==(const UsbAddress&, const UsbAddress&) = default;
};

struct UsbIdentity {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<std::string> serial;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  std::optional<UsbAddress> address{};  // where the system tells it (Linux)
  // The socket the device is plugged into, which stays the same for a socket
  // of a fixed hub whatever is plugged in: on Linux the USB port path ("1-1.3":
  // bus 1, port 1 of the root hub, port 3 of the hub there), on Windows the
  // location path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(1)#USB(3)").
  std::optional<std::string> location{};
  friend bool operator==(const UsbIdentity&, const UsbIdentity&) = default;
};

struct PortInfo {
  std::string port_name;
  std::optional<UsbIdentity> usb;
  friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

}  // namespace velk_update
