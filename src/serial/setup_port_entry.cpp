/*
 * Turns device-setup entries into the port listing by string work alone, without system calls. An
 * instance id is cut at its backslashes into enumerator, device and instance parts, and the device
 * part is then read token by token. An id that yields no USB identity costs a port its USB
 * details, not its place in the listing.
 */
#include "serial/setup_port_entry.hpp"

#include <cstdint>
#include <utility>

#include "base/ascii_text.hpp"

namespace velk_update {
namespace {

// Exactly four hexadecimal digits, as Windows writes USB ids.
std::optional<std::uint16_t> parse_hex16(std::string_view digits) {
  if (digits.size() != 4) return std::nullopt;
  return parse_hex_u16(digits);
}

}  // namespace

std::optional<UsbIdentity> usb_identity_from_instance_id(std::string_view instance_id) {
  const auto first = instance_id.find('\\');
  if (first == std::string_view::npos) return std::nullopt;
  if (!equal_ignoring_ascii_case(instance_id.substr(0, first), "USB")) return std::nullopt;
  const auto second = instance_id.find('\\', first + 1);
  // For USB\VID_353F&PID_A101\0001 the backslashes are at 3 and 21, so the device part is the 17
  // characters from 4. Without a second backslash it runs to the end and the instance stays empty.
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
    if (starts_with_ignoring_ascii_case(token, "VID_")) {
      // A malformed id leaves this empty, which rejects the whole instance id after the loop.
      vid = parse_hex16(token.substr(4));
    } else if (starts_with_ignoring_ascii_case(token, "PID_")) {
      pid = parse_hex16(token.substr(4));
    } else if (starts_with_ignoring_ascii_case(token, "MI_")) {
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
    // The match is case-sensitive, and an entry with an empty name passes it and stays listed.
    if (entry.port_name.starts_with("LPT")) continue;
    PortInfo port;
    port.port_name = std::move(entry.port_name);
    if (entry.instance_id) {
      port.usb = usb_identity_from_instance_id(*entry.instance_id);
      if (port.usb) {
        port.usb->manufacturer = std::move(entry.manufacturer);
        port.usb->product = std::move(entry.product);
        port.usb->location = std::move(entry.location);
      }
    }
    ports.push_back(std::move(port));
  }
  return ports;
}

}  // namespace velk_update
