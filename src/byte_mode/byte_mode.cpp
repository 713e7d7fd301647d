#include "byte_mode/byte_mode.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "byte_mode/byte_list.hpp"
#include "byte_mode/console.hpp"
#include "byte_mode/frame.hpp"
#include "byte_mode/response.hpp"
#include "byte_mode/status.hpp"
#include "lib/invariant.hpp"
#include "lib/log.hpp"

namespace velk_update {
namespace {

constexpr std::string_view kTarget = log::kTargetByteMode;

ByteModeError console_never_quiet() {
  return ByteModeError::io(IoError::custom(
      IoErrorKind::InvalidData,
      fmt::format("device console did not fall quiet within {} s of the byte-mode command",
                  kDrainBound.count())));
}

// Reads and drops what the console prints in reply to the byte-mode command,
// until one read sees nothing within the drain time-out.
Result<void, ByteModeError> drain_console(SerialLink& link) {
  const auto started = std::chrono::steady_clock::now();
  std::array<std::uint8_t, kDrainChunk> scratch{};
  for (;;) {
    auto got = link.read(scratch);
    if (!got) {
      if (got.error().kind() == IoErrorKind::TimedOut) return {};
      return unexpected(ByteModeError::io(std::move(got).error()));
    }
    if (*got == 0) return {};
    log::trace(kTarget, "Discarding {} bytes of garbage: {}", *got,
               decimal_bytes(std::span<const std::uint8_t>(scratch).first(*got)));
    if (std::chrono::steady_clock::now() - started >= kDrainBound) {
      return unexpected(console_never_quiet());
    }
  }
}

}  // namespace

ByteMode::ByteMode(SerialLink link) : link_(std::move(link)) {}

ByteMode::ByteMode(ByteMode&& other) noexcept : link_(std::exchange(other.link_, std::nullopt)) {}

ByteMode& ByteMode::operator=(ByteMode&& other) noexcept {
  if (this != &other) {
    close();
    link_ = std::exchange(other.link_, std::nullopt);
  }
  return *this;
}

ByteMode::~ByteMode() {
  close();
}

Result<ByteMode, ByteModeError> ByteMode::open(std::string_view port_name) {
  log::debug(kTarget, "Opening port {}", port_name);
  auto link = SerialLink::open(port_name, DEVICE_BAUD_RATE);
  if (!link) return unexpected(ByteModeError::serial(std::move(link).error()));
  // From here on a failure is returned after `connection` has been destroyed,
  // which takes the device out of byte mode again and releases the port.
  ByteMode connection(std::move(link).value());
  if (auto entered = connection.enter(); !entered) return unexpected(std::move(entered).error());
  return connection;
}

Result<void, ByteModeError> ByteMode::enter() {
  SerialLink& link = *link_;
  if (auto set = link.set_timeout(kDrainReadTimeout); !set) {
    return unexpected(ByteModeError::serial(std::move(set).error()));
  }
  if (auto written = link.write_all(kByteModeCommand); !written) {
    return unexpected(ByteModeError::io(std::move(written).error()));
  }
  if (auto drained = drain_console(link); !drained) return drained;
  if (auto set = link.set_timeout(kAnswerTimeout); !set) {
    return unexpected(ByteModeError::serial(std::move(set).error()));
  }
  return {};
}

Result<void, ByteModeError> ByteMode::send(const Request& request) {
  if (!link_) invariant_failure("send on a moved-from byte-mode connection");
  SerialLink& link = *link_;
  log::debug(kTarget, "Sending command {}", request);
  if (auto flushed = link.flush(); !flushed) {
    return unexpected(ByteModeError::io(std::move(flushed).error()));
  }
  auto frame = encode_frame(request);
  if (!frame) return unexpected(std::move(frame).error());
  log::trace(kTarget, "Sending command bytes: {}", decimal_bytes(*frame));
  if (auto written = link.write_all(*frame); !written) {
    return unexpected(ByteModeError::io(std::move(written).error()));
  }
  if (auto flushed = link.flush(); !flushed) {
    return unexpected(ByteModeError::io(std::move(flushed).error()));
  }

  return read_response(link, request);
}

void ByteMode::close() {
  if (!link_) return;
  // A link whose time-out was never set would wait for the answer forever.
  if (link_->timeout() == std::chrono::nanoseconds::zero()) {
    if (auto set = link_->set_timeout(kAnswerTimeout); !set) {
      log::error(kTarget, "Error exiting byte mode: {}", ByteModeError::serial(set.error()));
      link_.reset();
      return;
    }
  }
  if (auto left = send(Request::of(MessageKind::Disable)); !left) {
    log::error(kTarget, "Error exiting byte mode: {}", left.error());
  }
  link_.reset();
}

}  // namespace velk_update
