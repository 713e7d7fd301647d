#pragma once

// A serial link whose device console has been switched into byte mode. Each
// send is one request/answer exchange; destruction sends Disable (leaving byte
// mode), logs a failure of that exchange, and releases the port.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "byte_mode/request.hpp"
#include "byte_mode/timeouts.hpp"
#include "serial/link.hpp"
#include "serial/port_check.hpp"

namespace velk_update {

class ByteMode {
 public:
  // Opens the port at `baud_rate` (the device's own, which the layer above
  // knows), switches the console into byte mode, drains the console's reply and
  // sets the answer time-out. A failure after the port opened is
  // returned only once the connection has been closed again. `check`, if
  // given, learns what opening the port could not make sure of, whatever the
  // outcome.
  static Result<ByteMode, ByteModeError> open(std::string_view port_name, std::uint32_t baud_rate,
                                              const Timeouts& timeouts = {},
                                              PortCheck* check = nullptr);
  // The same over a link that is already open, as a port is right after it
  // was opened: no read time-out set yet.
  static Result<ByteMode, ByteModeError> over(std::unique_ptr<Link> link,
                                              const Timeouts& timeouts = {});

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
  ByteMode(std::unique_ptr<Link> link, const Timeouts& timeouts);
  Result<void, ByteModeError> enter();
  Result<void, ByteModeError> set_timeout(std::chrono::nanoseconds timeout);
  void close();

  std::unique_ptr<Link> link_;  // empty only in a moved-from ByteMode
  Timeouts timeouts_;
  bool timeout_set_ = false;  // a link without one would wait for an answer forever
};

}  // namespace velk_update
