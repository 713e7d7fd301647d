#include "bin/station-tool/loop/error_forms.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <variant>

namespace station_tool {

using velk_update::ByteModeError;
using velk_update::SerialError;
using velk_update::TransportError;

namespace {

const SerialError* serial_error(const ByteModeError& error) {
  const auto* transport = std::get_if<TransportError>(&error.value());
  if (transport == nullptr) return nullptr;
  return std::get_if<SerialError>(&transport->kind);
}

// "... (locked by process 1234 through /run/lock/LCK..ttyACM0)", or
// "Port is open in process 1234 (cat)"
std::optional<long> locking_pid(std::string_view description) {
  for (const std::string_view marker : {"locked by process ", "Port is open in process "}) {
    const std::size_t at = description.find(marker);
    if (at == std::string_view::npos) continue;
    const char* first = description.data() + at + marker.size();
    const char* last = description.data() + description.size();
    long pid = 0;
    const auto [end, code] = std::from_chars(first, last, pid);
    if (code != std::errc{} || end == first) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// "... through /run/lock/LCK..ttyACM0, a file of user mallory)": a lock file
// of a user other than root, whose PID may be anyone's.
std::string lock_owner(std::string_view description) {
  constexpr std::string_view marker = ", a file of user ";
  const std::size_t at = description.rfind(marker);
  if (at == std::string_view::npos || !description.ends_with(')')) return {};
  const std::size_t first = at + marker.size();
  return std::string(description.substr(first, description.size() - 1 - first));
}

// Strips one "Name(" ... ")" wrapper.
std::string_view unwrap(std::string_view text) {
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return text;
  return text.substr(open + 1, text.size() - open - 2);
}

}  // namespace

std::optional<HeldPort> held_port(const ByteModeError& error) {
  const SerialError* serial = serial_error(error);
  if (serial == nullptr) return std::nullopt;
  const std::string_view description = serial->description;
  bool busy = false;
  for (const std::string& message : busy_port_messages())
    busy = busy || description.starts_with(message);
  if (!busy) return std::nullopt;
  return HeldPort{locking_pid(description), lock_owner(description)};
}

bool no_access(const ByteModeError& error) {
  const SerialError* serial = serial_error(error);
  if (serial == nullptr) return false;
  const std::vector<std::string> messages = no_access_messages();
  return std::find(messages.begin(), messages.end(), serial->description) != messages.end();
}

bool port_went_away(const ByteModeError& error) {
  const auto* transport = std::get_if<TransportError>(&error.value());
  if (transport == nullptr) return false;
  const auto* io = std::get_if<velk_update::IoError>(&transport->kind);
  const SerialError* serial = serial_error(error);
  for (const int code : gone_port_codes()) {
    if (io != nullptr && *io == velk_update::IoError::from_os(code)) return true;
    // The open's refusal carries the system's message.
    if (serial != nullptr && serial->description == velk_update::os_error_message(code)) {
      return true;
    }
  }
  return false;
}

std::string short_form(const ByteModeError& error) {
  if (const SerialError* serial = serial_error(error)) return serial->description;
  const std::string full = error.to_string();
  return std::string(unwrap(full));
}

}  // namespace station_tool
