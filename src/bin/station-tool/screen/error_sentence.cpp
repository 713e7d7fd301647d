/*
 * Puts an update's error into one sentence for the screen. error_sentence first asks
 * port_went_away, then picks the alternative the error holds and hands it to the overloads named
 * sentence, which pass nested kinds on to one another. Each overload stands below the ones it
 * calls, as a call finds only what is declared above it. An empty optional means that no sentence
 * fits; it travels up unchanged, and only error_sentence replaces it, with short_form of the whole
 * error.
 */
#include "bin/station-tool/screen/error_sentence.hpp"

#include <optional>
#include <variant>

#include "bin/station-tool/loop/error_forms.hpp"

namespace station_tool {
namespace {

using velk_update::ApplicationErrorKind;
using velk_update::IoErrorKind;
using velk_update::LpmcuErrorCode;
using velk_update::McuErrorCode;
using velk_update::SerialErrorKind;

std::optional<std::string> sentence(McuErrorCode code) {
  // No default here, so a compiler that checks switches over enums can name a code left out; a
  // value outside the enum passes the switch and gives the empty result below.
  switch (code) {
    case McuErrorCode::InvalidDevice: return "the device refused the device number";
    case McuErrorCode::UnboundDevice: return "the device reported an unbound device";
    case McuErrorCode::InvalidPin: return "the device refused the pin";
    case McuErrorCode::PinReadFailed: return "the device could not read a pin";
    case McuErrorCode::PinWriteFailed: return "the device could not set a pin";
    case McuErrorCode::SetBankUnsupported: return "the device cannot switch flash banks";
    case McuErrorCode::InvalidCommand: return "the device refused the command";
    case McuErrorCode::BadMessageKind: return "the device refused the message kind";
    case McuErrorCode::VersionReadFailed: return "the device could not read its version";
    case McuErrorCode::IoError: return "the device reported an I/O error";
    case McuErrorCode::Timeout: return "the device reported a time-out";
    case McuErrorCode::BadIgnitionParam: return "the device refused a start parameter";
    case McuErrorCode::Unknown: return "the device reported an unknown error";
  }
  return std::nullopt;
}

std::optional<std::string> sentence(LpmcuErrorCode code) {
  switch (code) {
    case LpmcuErrorCode::MessageNack: return "the device did not take a message";
    case LpmcuErrorCode::BadKind: return "the device refused the message kind";
    case LpmcuErrorCode::BadData: return "the device refused the data";
    case LpmcuErrorCode::CrcFailed: return "the device reported a CRC error";
    case LpmcuErrorCode::SaveFailed: return "the device could not save the firmware";
    case LpmcuErrorCode::BadApiKey: return "the device refused the key";
    case LpmcuErrorCode::BadFlashPointer: return "the device refused the flash address";
    case LpmcuErrorCode::FlashFailed: return "the device could not write its flash";
  }
  return std::nullopt;
}

std::optional<std::string> sentence(const velk_update::DataErrorKind& kind) {
  // std::visit compiles only when each alternative has a call that takes it, so a new alternative
  // must get one here. The two code enums go on to their own tables; the other three have one
  // fixed sentence whatever they hold.
  struct {
    std::optional<std::string> operator()(McuErrorCode code) const { return sentence(code); }
    std::optional<std::string> operator()(LpmcuErrorCode code) const { return sentence(code); }
    std::optional<std::string> operator()(velk_update::InvalidResponseData) const {
      return "the device's answer made no sense";
    }
    std::optional<std::string> operator()(velk_update::InvalidResponseLength) const {
      return "the device's answer had the wrong length";
    }
    std::optional<std::string> operator()(velk_update::InvalidErrorCode) const {
      return "the device answered with an unknown error code";
    }
  } visitor;
  return std::visit(visitor, kind);
}

// The kinds a serial port's reads and writes end with; the others are the
// system's words, better than a guess.
std::optional<std::string> sentence(IoErrorKind kind) {
  // Unlike the code tables above, this switch has a default, so a kind added later falls to the
  // system's words without a compiler warning.
  switch (kind) {
    case IoErrorKind::TimedOut: return "no answer from the device";
    // These five come to the same thing for the person at the station, and are worded like the
    // port_went_away case in error_sentence.
    case IoErrorKind::BrokenPipe:
    case IoErrorKind::ConnectionReset:
    case IoErrorKind::ConnectionAborted:
    case IoErrorKind::NotConnected:
    case IoErrorKind::UnexpectedEof: return "the port went away";
    case IoErrorKind::PermissionDenied: return "this user may not open the port";
    case IoErrorKind::ResourceBusy: return "another program holds the port";
    case IoErrorKind::OutOfMemory: return "the station ran out of memory";
    default: return std::nullopt;
  }
}

std::optional<std::string> sentence(const velk_update::SerialError& error) {
  switch (error.kind.type) {
    // Refusals of the open, in the system's words or the port's own (a lock
    // file's refusal names its holder and the file), which say more than a
    // sentence for the kind would.
    case SerialErrorKind::Type::NoDevice:
    case SerialErrorKind::Type::Unknown: return std::nullopt;
    case SerialErrorKind::Type::InvalidInput: return "the port refused its settings";
    // The kind inside goes through the same table as a bare IoError: TimedOut here also gives "no
    // answer from the device".
    case SerialErrorKind::Type::Io: return sentence(error.kind.io);
  }
  return std::nullopt;
}

std::optional<std::string> sentence(const velk_update::TransportError& error) {
  if (const auto* io = std::get_if<velk_update::IoError>(&error.kind)) return sentence(io->kind());
  if (const auto* serial = std::get_if<velk_update::SerialError>(&error.kind)) {
    return sentence(*serial);
  }
  // What is neither of the two above ends here, so a further alternative of the transport error
  // would get this sentence too unless it is tested for first.
  return "the device sent text that is not UTF-8";
}

std::optional<std::string> sentence(ApplicationErrorKind kind) {
  switch (kind) {
    case ApplicationErrorKind::InvalidRequest: return "the station made a request out of bounds";
    case ApplicationErrorKind::UnsupportedMicro: return "the device's controller is not supported";
    case ApplicationErrorKind::NoMicroPresent: return "no device found";
  }
  return std::nullopt;
}

}  // namespace

std::string error_sentence(const velk_update::ByteModeError& error) {
  // Before the kinds: EIO and its kin are only "Uncategorized" there.
  if (port_went_away(error)) return "the port went away";
  std::optional<std::string> found;
  if (const auto* data = std::get_if<velk_update::DataError>(&error.value())) {
    found = sentence(data->kind);
  } else if (const auto* transport = std::get_if<velk_update::TransportError>(&error.value())) {
    found = sentence(*transport);
  } else {
    // std::get throws std::bad_variant_access for any other alternative, so a further type of
    // error needs its own branch before this one.
    found = sentence(std::get<velk_update::ApplicationError>(error.value()).kind);
  }
  // A NoDevice serial error, for example, comes back empty through two overloads and is shown in
  // its short form.
  return found ? *found : short_form(error);
}

}  // namespace station_tool
