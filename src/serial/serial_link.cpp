/*
 * Builds the link's operations on the serial_port_os calls and turns their failures into
 * SerialError or IoError values. open() obtains a handle, hands it to a SerialLink that owns it
 * from then on, and sets a zero time-out before returning the link. Reads then use the time-out
 * last stored by set_timeout(), while write_all() repeats single writes until no bytes are left.
 */
#include "serial/serial_link.hpp"

#include <optional>
#include <utility>

#include "serial/serial_port_os.hpp"
#include "serial/timeout_millis.hpp"

namespace velk_update {
namespace {

// The description is the system's message, which comes trimmed, unless the
// port's side had more to say.
SerialError serial_error_from_os(int code, std::string description = {},
                                 std::optional<PortRefusal::Holder> holder = {}) {
  const SerialErrorKind kind = serial_port_os::means_no_device(code)
                                   ? SerialErrorKind::no_device()
                                   : SerialErrorKind::io_kind(IoErrorKind::Other);
  PortRefusal refusal = serial_port_os::refusal_of(code);
  // A known holder overrides the kind refusal_of() chose for the code, so the refusal becomes Held
  // whatever the code was.
  if (holder) {
    refusal.kind = PortRefusal::Kind::Held;
    refusal.holder = std::move(*holder);
  }
  if (description.empty()) description = os_error_message(code);
  return SerialError{kind, std::move(description), std::move(refusal)};
}

}  // namespace

Result<SerialLink, SerialError> SerialLink::open(std::string_view port_name,
                                                 std::uint32_t baud_rate, PortCheck* check) {
  // Stands in when the caller passes no check, so open_port() is given a PortCheck either way.
  PortCheck ignored;
  auto handle = serial_port_os::open_port(port_name, baud_rate, check ? *check : ignored);
  if (!handle) {
    serial_port_os::OpenFailure failure = std::move(handle).error();
    return unexpected(serial_error_from_os(failure.code, std::move(failure.description),
                                           std::move(failure.holder)));
  }
  SerialLink link(std::string(port_name), *handle);
  // No read time-out to begin with, given to the system like any later one;
  // if it is refused, the link closes the port on the way out.
  if (auto set = link.set_timeout(std::chrono::nanoseconds::zero()); !set) {
    return unexpected(std::move(set).error());
  }
  return link;
}

SerialLink::SerialLink(std::string port_name, NativeHandle handle)
    : port_name_(std::move(port_name)), handle_(handle) {}

SerialLink::NativeHandle SerialLink::PortTraits::invalid() {
  return serial_port_os::invalid_handle();
}

void SerialLink::PortTraits::close(NativeHandle handle) {
  serial_port_os::close_port(handle);
}

// A time-out the system refuses is this call's error, not a later read's.
Result<void, SerialError> SerialLink::set_timeout(std::chrono::nanoseconds timeout) {
  if (auto set = serial_port_os::set_read_timeout(handle_.get(), timeout_millis(timeout)); !set) {
    return unexpected(serial_error_from_os(set.error()));
  }
  // Stored only after the system accepted it, so a refused call leaves read() and timeout() with
  // the previous value.
  timeout_ = timeout;
  return {};
}

Result<std::size_t, IoError> SerialLink::read(std::span<std::uint8_t> buffer) {
  // Must come before the read: a count of zero from read_once() is reported as a time-out below,
  // which an empty buffer is not.
  if (buffer.empty()) return std::size_t{0};
  auto got = serial_port_os::read_once(handle_.get(), buffer, timeout_millis(timeout_));
  if (got && *got == 0) return unexpected(IoError::timed_out());
  return got;
}

Result<void, IoError> SerialLink::write_all(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    auto written = serial_port_os::write_once(handle_.get(), bytes);
    if (!written) return unexpected(std::move(written).error());
    if (*written == 0) {
      return unexpected(
          IoError::with_message(IoErrorKind::WriteZero, "failed to write whole buffer"));
    }
    // One write may take only part of the bytes: with 4 of 10 written, the last 6 go round again.
    // If a later round fails, the error does not tell how many bytes had already gone out.
    bytes = bytes.subspan(*written);
  }
  return {};
}

Result<void, IoError> SerialLink::flush() {
  return serial_port_os::drain(handle_.get());
}

}  // namespace velk_update
