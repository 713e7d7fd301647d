#include "serial/setup_port_entry.hpp"

#include <cstdint>
#include <utility>

namespace velk_update {
namespace {

char upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (upper(text[i]) != upper(prefix[i])) return false;
  }
  return true;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && starts_with_ignoring_case(a, b);
}

// Exactly four hexadecimal digits, as Windows writes USB ids.
std::optional<std::uint16_t> parse_hex16(std::string_view digits) {
  if (digits.size() != 4) return std::nullopt;
  std::uint16_t value = 0;
  for (char c : digits) {
    const char u = upper(c);
    int digit = 0;
    if (u >= '0' && u <= '9') {
      digit = u - '0';
    } else if (u >= 'A' && u <= 'F') {
      digit = u - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = static_cast<std::uint16_t>(value * 16 + digit);
  }
  return value;
}

}  // namespace

std::optional<UsbIdentity> usb_identity_from_instance_id(std::string_view instance_id) {
  const auto first = instance_id.find('\\');
  if (first == std::string_view::npos) return std::nullopt;
  if (!equals_ignoring_case(instance_id.substr(0, first), "USB")) return std::nullopt;
  const auto second = instance_id.find('\\', first + 1);
  const std::string_view device = instance_id.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1);
  const std::string_view instance =
      second == std::string_view::npos ? std::string_view{} : instance_id.substr(second + 1);

  std::optional<std::uint16_t> vid;
  std::optional<std::uint16_t> pid;
  bool interface = false;
  std::string_view rest = device;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view token = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    if (starts_with_ignoring_case(token, "VID_")) {
      vid = parse_hex16(token.substr(4));
    } else if (starts_with_ignoring_case(token, "PID_")) {
      pid = parse_hex16(token.substr(4));
    } else if (starts_with_ignoring_case(token, "MI_")) {
      interface = true;
    }
  }
  if (!vid || !pid) return std::nullopt;

  UsbIdentity identity;
  identity.vid = *vid;
  identity.pid = *pid;
  if (!interface && !instance.empty() && instance.find('&') == std::string_view::npos) {
    identity.serial = std::string(instance);
  }
  return identity;
}

std::vector<PortInfo> ports_from_setup_entries(std::vector<SetupPortEntry> entries) {
  std::vector<PortInfo> ports;
  ports.reserve(entries.size());
  for (SetupPortEntry& entry : entries) {
    if (entry.port_name.starts_with("LPT")) continue;
    PortInfo port;
    port.port_name = std::move(entry.port_name);
    if (entry.instance_id) {
      port.usb = usb_identity_from_instance_id(*entry.instance_id);
      if (port.usb) {
        port.usb->manufacturer = std::move(entry.manufacturer);
        port.usb->product = std::move(entry.product);
      }
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace velk_update
