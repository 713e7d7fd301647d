#pragma once

// What the byte-mode connection needs of the line to the device: timed reads,
// whole writes, a transmit drain and the read time-out. SerialLink is the real
// one; tests put a scripted device behind it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "serial/serial_error.hpp"

namespace velk_update {

class Link {
 public:
  virtual ~Link() = default;

  // Total read time-out; zero means reads wait until their buffer is full.
  virtual Result<void, SerialError> set_timeout(std::chrono::nanoseconds timeout) = 0;
  // One read of the whole buffer: returns when it is full or when the time-out,
  // counted from the start of the read, has run out. Nothing received is a
  // TimedOut error ("Operation timed out").
  virtual Result<std::size_t, IoError> read(std::span<std::uint8_t> buffer) = 0;
  // Fills the buffer from as many reads as it takes, each with its own
  // time-out window; retries only Interrupted. Bytes received before a
  // failure are lost.
  virtual Result<void, IoError> read_exact(std::span<std::uint8_t> buffer);
  virtual Result<void, IoError> write_all(std::span<const std::uint8_t> bytes) = 0;
  // Waits until every written byte has left the transmit buffer.
  virtual Result<void, IoError> flush() = 0;

 protected:
  Link() = default;
  Link(const Link&) = default;
  Link& operator=(const Link&) = default;
};

}  // namespace velk_update
