/*
 * Models a failure as two nested variants: the outer one tells application, transport and data
 * errors apart, the inner one holds the exact kind. The static factories wrap a lower-layer error
 * in its group, and the converting constructors turn the group into a ByteModeError. Readers
 * inspect value() or ask for text through append_to(), to_string() or the fmt formatter, which
 * share one form. Equality compares down to the innermost value.
 */
#pragma once

// ByteModeError: the one error value of the library. It travels unchanged from
// where a failure arises up to the front end, which reports its textual form,
// e.g. DataError(McuError(InvalidCommand)).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <fmt/core.h>

#include "base/io_error.hpp"
#include "serial/serial_error.hpp"

namespace velk_update {

enum class ApplicationErrorKind : std::uint8_t { InvalidRequest, UnsupportedMicro, NoMicroPresent };

// Bytes that are not valid UTF-8.
struct Utf8Error {
  std::size_t valid_up_to = 0;
  // Absent is a state of its own, printed as None.
  std::optional<std::uint8_t> error_len;
  friend bool operator==(const Utf8Error&, const Utf8Error&) = default;
};

// TransportError carries one of these: IoError(..), InvalidText(..), SerialPortError(..).
using TransportErrorKind = std::variant<IoError, Utf8Error, SerialError>;

enum class McuErrorCode : std::uint16_t {
  InvalidDevice = 1,
  UnboundDevice = 2,
  InvalidPin = 3,
  PinReadFailed = 4,
  PinWriteFailed = 5,
  SetBankUnsupported = 6,
  InvalidCommand = 7,
  BadMessageKind = 8,
  VersionReadFailed = 9,
  IoError = 10,
  Timeout = 11,
  BadIgnitionParam = 12,
  Unknown = 13,
};

// The values 24 to 31 do not overlap the 1 to 13 of McuErrorCode, so a number names at most one
// code across both enums; 20, for example, belongs to neither.
enum class LpmcuErrorCode : std::uint8_t {
  MessageNack = 24,
  BadKind = 25,
  BadData = 26,
  CrcFailed = 27,
  SaveFailed = 28,
  BadApiKey = 29,
  BadFlashPointer = 30,
  FlashFailed = 31,
};

// Carries no data, so two of them are equal. The operator must exist, or the defaulted comparison
// of DataError would be deleted.
struct InvalidResponseData {
  friend bool operator==(InvalidResponseData, InvalidResponseData) { return true; }
};
// Keeps the length the rejected header announced, e.g. 257 against a limit of 256.
struct InvalidResponseLength {
  std::uint32_t length;
  friend bool operator==(InvalidResponseLength, InvalidResponseLength) = default;
};
struct InvalidErrorCode {
  std::uint16_t status;
  friend bool operator==(InvalidErrorCode, InvalidErrorCode) = default;
};

using DataErrorKind = std::variant<McuErrorCode, LpmcuErrorCode, InvalidResponseData,
                                   InvalidResponseLength, InvalidErrorCode>;

struct ApplicationError {
  ApplicationErrorKind kind;
  friend bool operator==(const ApplicationError&, const ApplicationError&) = default;
};
struct TransportError {
  TransportErrorKind kind;
  friend bool operator==(const TransportError&, const TransportError&) = default;
};
struct DataError {
  DataErrorKind kind;
  friend bool operator==(const DataError&, const DataError&) = default;
};

class ByteModeError {
 public:
  using Value = std::variant<ApplicationError, TransportError, DataError>;

  // These constructors are implicit, which lets the factories below return a group value directly
  // as a ByteModeError.
  ByteModeError(ApplicationError e) : value_(std::move(e)) {}
  ByteModeError(TransportError e) : value_(std::move(e)) {}
  ByteModeError(DataError e) : value_(std::move(e)) {}

  // The wrappings every layer uses: a lower-layer error is carried unchanged.
  static ByteModeError io(IoError e) { return TransportError{std::move(e)}; }
  // Takes nothing but the error, so it can be passed by name to transform_error, as io can.
  static ByteModeError serial(SerialError e) { return TransportError{std::move(e)}; }
  static ByteModeError text(Utf8Error e) { return TransportError{e}; }
  // The parameter is the variant itself, so a bare McuErrorCode or InvalidResponseLength converts
  // on the way in.
  static ByteModeError data(DataErrorKind k) { return DataError{k}; }
  static ByteModeError application(ApplicationErrorKind k) { return ApplicationError{k}; }

  // The reference points into this object and must not outlive it.
  const Value& value() const { return value_; }

  void append_to(std::string& out) const;
  std::string to_string() const;

  friend bool operator==(const ByteModeError&, const ByteModeError&) = default;

 private:
  // With no default constructor, an instance can only start from a definite error.
  Value value_;
};

}  // namespace velk_update

// fmt::format("Error exiting byte mode: {}", error) writes the textual form.
template <>
struct fmt::formatter<velk_update::ByteModeError> {
  // Consumes no format specification, so only a plain {} is accepted.
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const velk_update::ByteModeError& error, fmt::format_context& ctx) const {
    std::string form;
    // append_to() writes to a std::string only, so the form is built whole and then copied to the
    // output.
    error.append_to(form);
    return std::copy(form.begin(), form.end(), ctx.out());
  }
};
