#pragma once

// An open serial port with the device's line settings (115200 8N1, no flow
// control, DTR and RTS off, every byte passed unchanged), held exclusively.
// Reads have a total time-out; writes have none. Destruction closes the port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "byte_mode/io_error.hpp"
#include "byte_mode/result.hpp"
#include "byte_mode/serial_error.hpp"

namespace velk_update {

inline constexpr std::uint32_t DEVICE_BAUD_RATE = 115200;

#ifndef _WIN32
struct PosixPort;  // the descriptor and the claims taken on the port
#endif

class SerialLink {
 public:
#ifdef _WIN32
  using NativeHandle = void*;
#else
  using NativeHandle = PosixPort*;
#endif

  static Result<SerialLink, SerialError> open(std::string_view port_name, std::uint32_t baud_rate);

  SerialLink(SerialLink&& other) noexcept;
  SerialLink& operator=(SerialLink&& other) noexcept;
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;
  ~SerialLink();

  // Total read time-out in whole milliseconds (sub-millisecond rest dropped);
  // zero means reads wait until their buffer is full.
  Result<void, SerialError> set_timeout(std::chrono::nanoseconds timeout);
  // One read of the whole buffer: returns when it is full or when the time-out,
  // counted from the start of the read, has run out. Nothing received is a
  // TimedOut error ("Operation timed out").
  Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer);
  // Fills the buffer from as many reads as it takes, each with its own
  // time-out window; retries only Interrupted.
  Result<void, IoError> read_exact(std::span<std::uint8_t> buffer);
  Result<void, IoError> write_all(std::span<const std::uint8_t> bytes);
  // Waits until every written byte has left the transmit buffer.
  Result<void, IoError> flush();

  const std::string& port_name() const {
    return port_name_;
  }
  std::chrono::nanoseconds timeout() const {
    return timeout_;
  }

 private:
  SerialLink(std::string port_name, NativeHandle handle);

  std::string port_name_;
  std::chrono::nanoseconds timeout_{0};
  std::uint32_t timeout_ms_ = 0;
  NativeHandle handle_;
};

}  // namespace velk_update
