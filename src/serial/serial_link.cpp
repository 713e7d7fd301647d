#include "serial/serial_link.hpp"

#include <utility>

#include "serial/serial_port_os.hpp"
#include "serial/timeout_millis.hpp"

namespace velk_update {
namespace {

// The description is the system's message, which comes trimmed, unless the
// port's side had more to say.
SerialError serial_error_from_open(serial_port_os::OpenFailure failure) {
  const SerialErrorKind kind = serial_port_os::means_no_device(failure.code)
                                   ? SerialErrorKind::no_device()
                                   : SerialErrorKind::io_kind(IoErrorKind::Other);
  if (failure.description.empty()) return SerialError{kind, os_error_message(failure.code)};
  return SerialError{kind, std::move(failure.description)};
}

}  // namespace

Result<SerialLink, SerialError> SerialLink::open(std::string_view port_name,
                                                 std::uint32_t baud_rate) {
  auto handle = serial_port_os::open_port(port_name, baud_rate);
  if (!handle) return unexpected(serial_error_from_open(std::move(handle).error()));
  return SerialLink(std::string(port_name), *handle);
}

SerialLink::SerialLink(std::string port_name, NativeHandle handle)
    : port_name_(std::move(port_name)), handle_(handle) {}

SerialLink::NativeHandle SerialLink::PortTraits::invalid() {
  return serial_port_os::invalid_handle();
}

void SerialLink::PortTraits::close(NativeHandle handle) {
  serial_port_os::close_port(handle);
}

// Every read hands the time-out to the system, so there is nothing to tell it
// here and nothing that can fail.
Result<void, SerialError> SerialLink::set_timeout(std::chrono::nanoseconds timeout) {
  timeout_ = timeout;
  return {};
}

Result<std::size_t, IoError> SerialLink::read(std::span<std::uint8_t> buffer) {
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
    bytes = bytes.subspan(*written);
  }
  return {};
}

Result<void, IoError> SerialLink::flush() {
  return serial_port_os::drain(handle_.get());
}

}  // namespace velk_update
