#pragma once

// The serial link's error value: opening a port, setting its time-out and
// listing the ports present all fail with one of these.

#include <cstdint>
#include <string>

#include "base/io_error.hpp"
#include "serial/port_refusal.hpp"

namespace velk_update {

struct SerialErrorKind {
  enum class Type : std::uint8_t { NoDevice, InvalidInput, Unknown, Io };

  Type type = Type::Unknown;
  IoErrorKind io = IoErrorKind::Other;  // meaningful only for Type::Io

  static SerialErrorKind no_device() { return {Type::NoDevice}; }
  static SerialErrorKind invalid_input() { return {Type::InvalidInput}; }
  static SerialErrorKind unknown() { return {Type::Unknown}; }
  static SerialErrorKind io_kind(IoErrorKind kind) { return {Type::Io, kind}; }

  friend bool operator==(const SerialErrorKind& a, const SerialErrorKind& b) {
    return a.type == b.type && (a.type != Type::Io || a.io == b.io);
  }
};

struct SerialError {
  SerialErrorKind kind;
  std::string description;
  // What the description says of a refused port, for programs to read; it is
  // not printed.
  PortRefusal refusal{};

  // Error { kind: NoDevice, description: "..." }
  void append_to(std::string& out) const;
  std::string to_string() const;

  friend bool operator==(const SerialError&, const SerialError&) = default;
};

}  // namespace velk_update
