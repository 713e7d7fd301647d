#pragma once

// An open serial port with the device's line settings (8N1 at the given baud
// rate, no flow control, DTR and RTS off, every byte passed unchanged), held
// exclusively.
// Reads have a total time-out; writes have none. Destruction closes the port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "base/unique_handle.hpp"
#include "serial/link.hpp"
#include "serial/port_check.hpp"
#include "serial/serial_error.hpp"

namespace velk_update {

#ifndef _WIN32
struct PosixPort;  // the descriptor and the claims taken on the port
#endif

class SerialLink final : public Link {
 public:
#ifdef _WIN32
  using NativeHandle = void*;
#else
  using NativeHandle = PosixPort*;
#endif

  // `check`, if given, learns what could not be made sure of while opening,
  // whether the port opened or not.
  static Result<SerialLink, SerialError> open(std::string_view port_name, std::uint32_t baud_rate,
                                              PortCheck* check = nullptr);

  SerialLink(SerialLink&& other) noexcept = default;
  SerialLink& operator=(SerialLink&& other) noexcept = default;
  ~SerialLink() override = default;

  // The driver takes whole milliseconds: the sub-millisecond rest is dropped.
  Result<void, SerialError> set_timeout(std::chrono::nanoseconds timeout) override;
  Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer) override;
  Result<void, IoError> write_all(std::span<const std::uint8_t> bytes) override;
  Result<void, IoError> flush() override;

  const std::string& port_name() const { return port_name_; }
  std::chrono::nanoseconds timeout() const { return timeout_; }

 private:
  struct PortTraits {
    static NativeHandle invalid();
    static void close(NativeHandle handle);
  };

  SerialLink(std::string port_name, NativeHandle handle);

  std::string port_name_;
  std::chrono::nanoseconds timeout_{0};
  UniqueHandle<PortTraits> handle_;
};

}  // namespace velk_update
