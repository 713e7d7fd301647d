/*
 * Runs request and answer exchanges over an owned link, bracketed by entry into and exit from byte
 * mode. Opening a port hands the link to over(), which builds the connection object first and then
 * runs enter(): drain time-out, mode command, draining, answer time-out. After that, send()
 * encodes a request, writes it and reads its answer. The steps are chained so that the first
 * failure skips the rest. close(), run by the destructor and by move assignment, sends Disable and
 * drops the link.
 */
#include "byte_mode/byte_mode.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/invariant.hpp"
#include "base/log.hpp"
#include "byte_mode/byte_list.hpp"
#include "byte_mode/console.hpp"
#include "byte_mode/frame.hpp"
#include "byte_mode/response.hpp"
#include "byte_mode/status.hpp"
#include "serial/serial_link.hpp"

namespace velk_update {
namespace {

constexpr std::string_view kTarget = log::kTargetByteMode;

// "3 s" for the device's bound; shortened ones in milliseconds.
std::string duration_text(std::chrono::nanoseconds d) {
  // Whole seconds print as seconds, so 3000 ms gives "3 s" and 1500 ms gives "1500 ms"; a
  // remainder below a millisecond is cut off.
  if (d % std::chrono::seconds(1) == std::chrono::nanoseconds::zero()) {
    return fmt::format("{} s", std::chrono::duration_cast<std::chrono::seconds>(d).count());
  }
  return fmt::format("{} ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

ByteModeError console_never_quiet(std::chrono::nanoseconds bound) {
  return ByteModeError::io(IoError::custom(
      IoErrorKind::InvalidData,
      fmt::format("device console did not fall quiet within {} of the byte-mode command",
                  duration_text(bound))));
}

// Reads and drops what the console prints in reply to the byte-mode command,
// until one read sees nothing within the drain time-out.
Result<void, ByteModeError> drain_console(Link& link, std::chrono::nanoseconds bound) {
  // The link needs a short read time-out beforehand, since silence is recognised by a read that
  // times out.
  const auto started = std::chrono::steady_clock::now();
  std::array<std::uint8_t, kDrainChunk> scratch{};
  for (;;) {
    auto got = link.read(scratch);
    if (!got) {
      // A time-out is the success case here: the console has nothing more to print. Other read
      // errors fail the drain.
      if (got.error().kind() == IoErrorKind::TimedOut) return {};
      return unexpected(ByteModeError::io(std::move(got).error()));
    }
    if (*got == 0) return {};
    log::trace(kTarget, "Discarding {} bytes of garbage: {}", *got,
               decimal_bytes(std::span<const std::uint8_t>(scratch).first(*got)));
    // Tested only after a read that brought bytes, so a console that keeps printing cannot hold
    // the loop forever. The last read can carry the total past the bound.
    if (std::chrono::steady_clock::now() - started >= bound) {
      return unexpected(console_never_quiet(bound));
    }
  }
}

}  // namespace

ByteMode::ByteMode(std::unique_ptr<Link> link, const Timeouts& timeouts)
    : link_(std::move(link)), timeouts_(timeouts) {}

// Moving empties the other object's link_, which turns its later close() into a no-op, so Disable
// is not sent twice for one connection.
ByteMode::ByteMode(ByteMode&& other) noexcept
    : link_(std::move(other.link_)), timeouts_(other.timeouts_), timeout_set_(other.timeout_set_) {}

ByteMode& ByteMode::operator=(ByteMode&& other) noexcept {
  if (this != &other) {
    // Must come before the assignments: the Disable exchange needs the old link together with its
    // own time-outs.
    close();
    link_ = std::move(other.link_);
    timeouts_ = other.timeouts_;
    timeout_set_ = other.timeout_set_;
  }
  return *this;
}

ByteMode::~ByteMode() {
  close();
}

Result<ByteMode, ByteModeError> ByteMode::open(std::string_view port_name, std::uint32_t baud_rate,
                                               const Timeouts& timeouts, PortCheck* check) {
  log::debug(kTarget, "Opening port {}", port_name);
  return SerialLink::open(port_name, baud_rate, check)
      .transform_error(ByteModeError::serial)
      .and_then([&](SerialLink link) {
        return over(std::make_unique<SerialLink>(std::move(link)), timeouts);
      });
}

Result<ByteMode, ByteModeError> ByteMode::over(std::unique_ptr<Link> link,
                                               const Timeouts& timeouts) {
  // From here on a failure is returned after `connection` has been destroyed,
  // which takes the device out of byte mode again and releases the port.
  ByteMode connection(std::move(link), timeouts);
  if (auto entered = connection.enter(); !entered) return unexpected(std::move(entered).error());
  return connection;
}

Result<void, ByteModeError> ByteMode::set_timeout(std::chrono::nanoseconds timeout) {
  auto set = link_->set_timeout(timeout).transform_error(ByteModeError::serial);
  // Any success counts, the drain time-out included, and a later failure does not clear the flag.
  if (set) timeout_set_ = true;
  return set;
}

// The first time-out has to be in place before the drain reads. When the write or the drain fails,
// the answer time-out is not set, and close() sends Disable with the drain time-out as the last
// one set.
Result<void, ByteModeError> ByteMode::enter() {
  return set_timeout(timeouts_.drain_read)
      .and_then(
          [&] { return link_->write_all(kByteModeCommand).transform_error(ByteModeError::io); })
      .and_then([&] { return drain_console(*link_, timeouts_.drain_bound); })
      .and_then([&] { return set_timeout(timeouts_.answer); });
}

Result<void, ByteModeError> ByteMode::send(const Request& request) {
  if (!link_) invariant_failure("send on a moved-from byte-mode connection");
  Link& link = *link_;
  log::debug(kTarget, "Sending command {}", request);
  if (auto flushed = link.flush().transform_error(ByteModeError::io); !flushed) return flushed;
  // A request the encoder refuses ends here without a frame being written; the answer is read only
  // once the frame has been written and flushed.
  return encode_frame(request)
      .and_then([&](std::vector<std::uint8_t> frame) {
        log::trace(kTarget, "Sending command bytes: {}", decimal_bytes(frame));
        return link.write_all(frame)
            .and_then([&] { return link.flush(); })
            .transform_error(ByteModeError::io);
      })
      .and_then([&] { return read_response(link, request); });
}

void ByteMode::close() {
  if (!link_) return;
  // Disable waits for an answer too, so a link that never got a time-out is given one first. If
  // that fails, the port is released without sending Disable, as the wait might have no end.
  if (!timeout_set_) {
    if (auto set = set_timeout(timeouts_.answer); !set) {
      log::error(kTarget, "Error exiting byte mode: {}", set.error());
      link_.reset();
      return;
    }
  }
  if (auto left = send(Request::of(MessageKind::Disable)); !left) {
    log::error(kTarget, "Error exiting byte mode: {}", left.error());
  }
  // Released even when Disable failed; the empty link_ makes a second close() return at once.
  link_.reset();
}

}  // namespace velk_update
