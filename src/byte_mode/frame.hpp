#pragma once

// Request frames and the acceptance of response headers. No I/O here: the
// byte-mode connection writes the frames and reads answers in the order the
// acceptance decides.

#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "byte_mode/error.hpp"
#include "byte_mode/request.hpp"

namespace velk_update {

inline constexpr std::size_t kHeaderSize = 8;
inline constexpr std::uint8_t kFrameMarker = 0x01;
inline constexpr std::uint32_t kMaxResponsePayload = 256;

// The complete request frame, built with one allocation. Kinds without an
// encoding (DIO, CAN, Reset, Ignition), a ReadFlash buffer over 255 bytes and
// a WriteSwap whose payload length does not fit 32 bits are refused with
// ApplicationError(InvalidRequest) and produce no bytes.
Result<std::vector<std::uint8_t>, ByteModeError> encode_frame(const Request& request);

struct ResponseHeader {
  std::uint8_t marker = 0;
  std::uint8_t kind = 0;
  std::uint16_t status = 0;
  std::uint32_t payload_length = 0;

  static ResponseHeader parse(std::span<const std::uint8_t, kHeaderSize> bytes);
};

// How the payload of an accepted header is consumed: the first `into_buffer`
// bytes go into the ReadFlash buffer, the next `to_drop` are read and dropped.
struct PayloadPlan {
  std::uint32_t into_buffer = 0;
  std::uint32_t to_drop = 0;
};

// Checks a header against the request it answers: the marker, the payload
// length limit, and for ReadFlash a payload at least as long as the buffer.
// The status is judged only after the payload has been read (decode_status).
Result<PayloadPlan, ByteModeError> accept_header(const ResponseHeader& header,
                                                 const Request& request);

}  // namespace velk_update
