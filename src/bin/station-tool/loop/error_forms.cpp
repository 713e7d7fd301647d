/*
 * Sorts an update's error by looking through its nested variants: a TransportError must come
 * first, and inside it either a SerialError, whose refusal kind gives the answer, or an IoError,
 * which can only tell that the port is gone. An error of another shape answers no to each question
 * here and is only put into words.
 */
#include "bin/station-tool/loop/error_forms.hpp"

#include <string_view>
#include <variant>

#include "serial/port_gone.hpp"

namespace station_tool {

using velk_update::ByteModeError;
using velk_update::PortRefusal;
using velk_update::SerialError;
using velk_update::TransportError;

namespace {

const SerialError* serial_error(const ByteModeError& error) {
  const auto* transport = std::get_if<TransportError>(&error.value());
  if (transport == nullptr) return nullptr;
  return std::get_if<SerialError>(&transport->kind);
}

// Strips one "Name(" ... ")" wrapper.
std::string_view unwrap(std::string_view text) {
  // Cuts from the first '(' to the closing ')', so inner pairs survive:
  // "Outer(McuError(InvalidCommand))" gives "McuError(InvalidCommand)". Text without such a
  // wrapper comes back whole.
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos || !text.ends_with(')')) return text;
  return text.substr(open + 1, text.size() - open - 2);
}

}  // namespace

std::optional<HeldPort> held_port(const ByteModeError& error) {
  const SerialError* serial = serial_error(error);
  if (serial == nullptr || serial->refusal.kind != PortRefusal::Kind::Held) return std::nullopt;
  // A session's terminal names no process: the session is not one.
  return HeldPort{serial->refusal.holder.pid, serial->refusal.holder.lock_owner};
}

bool no_access(const ByteModeError& error) {
  const SerialError* serial = serial_error(error);
  return serial != nullptr && serial->refusal.kind == PortRefusal::Kind::NoAccess;
}

bool port_went_away(const ByteModeError& error) {
  const auto* transport = std::get_if<TransportError>(&error.value());
  if (transport == nullptr) return false;
  if (const auto* io = std::get_if<velk_update::IoError>(&transport->kind)) {
    return velk_update::means_port_gone(*io);
  }
  const SerialError* serial = serial_error(error);
  return serial != nullptr && serial->refusal.kind == PortRefusal::Kind::Gone;
}

std::string short_form(const ByteModeError& error) {
  if (const SerialError* serial = serial_error(error)) return serial->description;
  // The view from unwrap points into this string, which must live until the copy is made.
  const std::string full = error.to_string();
  return std::string(unwrap(full));
}

}  // namespace station_tool
