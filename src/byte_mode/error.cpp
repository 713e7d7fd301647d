/*
 * Turns an error value into its nested textual form. Each wrapper writes its name and an opening
 * parenthesis, visits the kind inside it with the same writer, and closes the parenthesis, so the
 * nesting of the text mirrors that of the variants. All output is appended to one string, and
 * to_string() is append_to() on an empty one.
 */
#include "byte_mode/error.hpp"

#include <iterator>

#include <fmt/format.h>

namespace velk_update {
namespace {

std::string_view name_of(ApplicationErrorKind kind) {
  switch (kind) {
    case ApplicationErrorKind::InvalidRequest: return "InvalidRequest";
    case ApplicationErrorKind::UnsupportedMicro: return "UnsupportedMicro";
    case ApplicationErrorKind::NoMicroPresent: return "NoMicroPresent";
  }
  // Reached only when kind holds a number that is none of the enumerators, which a cast can
  // produce.
  return "InvalidRequest";
}

std::string_view name_of(McuErrorCode code) {
  switch (code) {
    case McuErrorCode::InvalidDevice: return "InvalidDevice";
    case McuErrorCode::UnboundDevice: return "UnboundDevice";
    case McuErrorCode::InvalidPin: return "InvalidPin";
    case McuErrorCode::PinReadFailed: return "PinReadFailed";
    case McuErrorCode::PinWriteFailed: return "PinWriteFailed";
    case McuErrorCode::SetBankUnsupported: return "SetBankUnsupported";
    case McuErrorCode::InvalidCommand: return "InvalidCommand";
    case McuErrorCode::BadMessageKind: return "BadMessageKind";
    case McuErrorCode::VersionReadFailed: return "VersionReadFailed";
    case McuErrorCode::IoError: return "IoError";
    case McuErrorCode::Timeout: return "Timeout";
    case McuErrorCode::BadIgnitionParam: return "BadIgnitionParam";
    case McuErrorCode::Unknown: return "Unknown";
  }
  // A code cast from a number outside 1 to 13 prints the same as Unknown.
  return "Unknown";
}

std::string_view name_of(LpmcuErrorCode code) {
  switch (code) {
    case LpmcuErrorCode::MessageNack: return "MessageNack";
    case LpmcuErrorCode::BadKind: return "BadKind";
    case LpmcuErrorCode::BadData: return "BadData";
    case LpmcuErrorCode::CrcFailed: return "CrcFailed";
    case LpmcuErrorCode::SaveFailed: return "SaveFailed";
    case LpmcuErrorCode::BadApiKey: return "BadApiKey";
    case LpmcuErrorCode::BadFlashPointer: return "BadFlashPointer";
    case LpmcuErrorCode::FlashFailed: return "FlashFailed";
  }
  return "MessageNack";
}

// The overload set for both levels of std::visit. The member is a reference, which is why const
// call operators can append, and the string must outlive the writer. An alternative added to one
// of the variants needs an overload here.
struct FormWriter {
  std::string& out;

  void operator()(const ApplicationError& e) const {
    out += "ApplicationError(";
    out += name_of(e.kind);
    out += ')';
  }
  void operator()(const TransportError& e) const {
    out += "TransportError(";
    // Passing *this selects the overload for the inner kind, so a Utf8Error comes out as
    // TransportError(InvalidText(...)).
    std::visit(*this, e.kind);
    out += ')';
  }
  void operator()(const DataError& e) const {
    out += "DataError(";
    std::visit(*this, e.kind);
    out += ')';
  }

  void operator()(const IoError& e) const {
    out += "IoError(";
    e.append_to(out);
    out += ')';
  }
  void operator()(const Utf8Error& e) const {
    auto it = std::back_inserter(out);
    // Doubled braces print single ones. With valid_up_to 3 and error_len 1 the text is
    // InvalidText(Utf8Error { valid_up_to: 3, error_len: Some(1) }); without a length it has None
    // in place of Some(1).
    fmt::format_to(it, "InvalidText(Utf8Error {{ valid_up_to: {}, error_len: ", e.valid_up_to);
    if (e.error_len) {
      fmt::format_to(it, "Some({})", *e.error_len);
    } else {
      out += "None";
    }
    out += " })";
  }
  void operator()(const SerialError& e) const {
    out += "SerialPortError(";
    e.append_to(out);
    out += ')';
  }

  void operator()(McuErrorCode code) const {
    out += "McuError(";
    out += name_of(code);
    out += ')';
  }
  void operator()(LpmcuErrorCode code) const {
    out += "LpmcuError(";
    out += name_of(code);
    out += ')';
  }
  void operator()(InvalidResponseData) const { out += "InvalidResponseData"; }
  void operator()(InvalidResponseLength e) const {
    fmt::format_to(std::back_inserter(out), "InvalidResponseLength({})", e.length);
  }
  // Keeps the raw number visible: status 99 prints as InvalidErrorCode(99).
  void operator()(InvalidErrorCode e) const {
    fmt::format_to(std::back_inserter(out), "InvalidErrorCode({})", e.status);
  }
};

}  // namespace

// Text already in out stays in place, so a caller can write a prefix first.
void ByteModeError::append_to(std::string& out) const {
  std::visit(FormWriter{out}, value_);
}

std::string ByteModeError::to_string() const {
  std::string out;
  append_to(out);
  return out;
}

}  // namespace velk_update
