/*
 * Renders a SerialError as text: to_string() starts from an empty string, and append_to() adds to
 * whatever its argument already holds.
 */
#include "serial/serial_error.hpp"

#include "base/text_form.hpp"

namespace velk_update {

void SerialError::append_to(std::string& out) const {
  out += "Error { kind: ";
  switch (kind.type) {
    case SerialErrorKind::Type::NoDevice: out += "NoDevice"; break;
    case SerialErrorKind::Type::InvalidInput: out += "InvalidInput"; break;
    case SerialErrorKind::Type::Unknown: out += "Unknown"; break;
    // Io alone carries a second value, printed in parentheses after the type.
    case SerialErrorKind::Type::Io:
      out += "Io(";
      out += kind_name(kind.io);
      out += ')';
      break;
  }
  out += ", description: ";
  append_quoted(out, description);
  out += " }";
}

std::string SerialError::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace velk_update
