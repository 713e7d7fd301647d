#pragma once

// A serial link whose device console has been switched into byte mode. Each
// send is one request/answer exchange; destruction sends Disable (leaving byte
// mode), logs a failure of that exchange, and releases the port.

#include <optional>
#include <string_view>

#include "byte_mode/error.hpp"
#include "byte_mode/request.hpp"
#include "byte_mode/result.hpp"
#include "serial/serial_link.hpp"

namespace velk_update {

class ByteMode {
 public:
  // Opens the port, switches the console into byte mode, drains the console's
  // reply and sets the answer time-out. A failure after the port opened is
  // returned only once the connection has been closed again.
  static Result<ByteMode, ByteModeError> open(std::string_view port_name);

  ByteMode(ByteMode&& other) noexcept;
  // Closes the connection this one held (Disable, port released) first.
  ByteMode& operator=(ByteMode&& other) noexcept;
  ByteMode(const ByteMode&) = delete;
  ByteMode& operator=(const ByteMode&) = delete;
  ~ByteMode();

  // One exchange: the request goes out whole, the answer is read whole unless
  // it is malformed. For ReadFlash the request's buffer is filled.
  Result<void, ByteModeError> send(const Request& request);

 private:
  explicit ByteMode(SerialLink link);
  Result<void, ByteModeError> enter();
  void close();

  std::optional<SerialLink> link_;  // empty only in a moved-from ByteMode
};

}  // namespace velk_update
