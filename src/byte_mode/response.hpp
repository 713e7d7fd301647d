#pragma once

// Reading and checking the device's answer to one request: the 8-byte header,
// any payload, then the status. Written against any link with read_exact, so
// the same acceptance runs on a serial port and on bytes from anywhere else.

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "base/result.hpp"
#include "byte_mode/byte_list.hpp"
#include "byte_mode/error.hpp"
#include "byte_mode/frame.hpp"
#include "byte_mode/request.hpp"
#include "byte_mode/status.hpp"

namespace velk_update {

template <class Link>
Result<void, ByteModeError> read_response(Link& link, const Request& request) {
  constexpr std::string_view kTarget = log::kTargetByteMode;
  log::debug(kTarget, "Reading response to command");
  std::array<std::uint8_t, kHeaderSize> header_bytes{};
  if (auto got = link.read_exact(header_bytes).transform_error(ByteModeError::io); !got) return got;
  log::trace(kTarget, "Received header bytes: {}", hex_bytes(header_bytes));
  const ResponseHeader header = ResponseHeader::parse(header_bytes);
  // A refused header leaves its payload on the link: its length cannot be trusted.
  auto plan = accept_header(header, request);
  if (!plan) return unexpected(std::move(plan).error());

  const ReadFlash* read =
      request.kind == MessageKind::LPMCU ? std::get_if<ReadFlash>(&request.command) : nullptr;
  if (read != nullptr) {
    log::debug(kTarget, "Reading {} bytes of response data", header.payload_length);
    if (auto got = link.read_exact(read->buffer.first(plan->into_buffer))
                       .transform_error(ByteModeError::io);
        !got)
      return got;
  }
  if (plan->to_drop != 0) {
    log::debug(kTarget, "Discarding {} bytes of response data", plan->to_drop);
    std::vector<std::uint8_t> scratch(plan->to_drop);
    if (auto got = link.read_exact(scratch).transform_error(ByteModeError::io); !got) return got;
  }

  return decode_status(header.status).transform_error(ByteModeError::data);
}

}  // namespace velk_update
