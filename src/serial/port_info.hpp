#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velk_update {

struct UsbIdentity {
  std::uint16_t vid = 0;
  std::uint16_t pid = 0;
  std::optional<std::string> serial;
  std::optional<std::string> manufacturer;
  std::optional<std::string> product;
  friend bool operator==(const UsbIdentity&, const UsbIdentity&) = default;
};

struct PortInfo {
  std::string port_name;
  std::optional<UsbIdentity> usb;
  friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

}  // namespace velk_update
