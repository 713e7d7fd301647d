#pragma once

// The operating system's side of a serial link, one implementation file per
// platform. SerialLink keeps everything else (time-out bookkeeping, the loops of
// read_exact and write_all, error values) so these stay thin.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "serial/port_check.hpp"
#include "serial/port_refusal.hpp"
#include "serial/serial_link.hpp"

namespace velk_update::serial_port_os {

using Handle = SerialLink::NativeHandle;

// What a moved-from link holds.
Handle invalid_handle();

// Why a port did not open: the OS error code, which decides the error's kind,
// and a description where the system's message for the code would not say
// enough (who holds the port, whose terminal it is).
struct OpenFailure {
  int code = 0;
  std::string description{};  // empty: the system's message for `code`
  // Who holds the port, when the open found out; otherwise the code tells
  // (refusal_of).
  std::optional<PortRefusal::Holder> holder{};
};

// Opens the port exclusively with the device's line settings. Fails with the
// failing step's OpenFailure, having closed anything it opened. `check` learns
// what could not be made sure of, whether the port opened or not.
Result<Handle, OpenFailure> open_port(std::string_view port_name, std::uint32_t baud_rate,
                                      PortCheck& check);

// Never fails; an error from the system is ignored.
void close_port(Handle handle);

// Gives the system the total read time-out for the reads that follow, where
// the driver keeps one on the port (zero: no limit). Fails with the OS error
// code when the system refuses it.
Result<void, int> set_read_timeout(Handle handle, std::uint32_t timeout_ms);

// One read of up to buffer.size() bytes that ends when the buffer is full or
// when the read time-out has run out, counted from the call. timeout_ms is the
// one last given to set_read_timeout, for platforms that wait with it
// themselves. Returns the count received, zero when nothing came in time.
Result<std::size_t, IoError> read_once(Handle handle, std::span<std::uint8_t> buffer,
                                       std::uint32_t timeout_ms);

// One write without time-out; returns the count the system accepted.
Result<std::size_t, IoError> write_once(Handle handle, std::span<const std::uint8_t> bytes);

// Waits until every written byte has left the transmit buffer.
Result<void, IoError> drain(Handle handle);

// Whether an OS error code from opening means the port is missing, refused or
// held by another program.
bool means_no_device(int code);

// What an OS error code from opening, or from setting up the open port, says
// of the port: held (with the claim the code stands for), no access, gone or
// none of these.
PortRefusal refusal_of(int code);

}  // namespace velk_update::serial_port_os
