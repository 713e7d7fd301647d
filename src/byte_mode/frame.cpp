/*
 * Translates requests into wire bytes and checks the header of an answer. A frame is an eight-byte
 * header, made of marker, kind code, two zero bytes and a little-endian payload length, followed
 * by the payload. encode_frame() chooses by kind, and LPMCU requests go on to a visitor that puts
 * a sub-code first in the payload. For answers, ResponseHeader::parse() splits the eight bytes,
 * then accept_header() decides how many payload bytes to keep and how many to drop.
 */
#include "byte_mode/frame.hpp"

#include <limits>

namespace velk_update {
namespace {

constexpr std::uint8_t kVersionCode = 3;
constexpr std::uint8_t kDisableCode = 5;
constexpr std::uint8_t kLpmcuCode = 6;

// Sub-codes, sent as the first payload byte of a kLpmcuCode frame.
constexpr std::uint8_t kRequestResetCode = 0x00;
constexpr std::uint8_t kReadFlashCode = 0x01;
constexpr std::uint8_t kWriteSwapCode = 0x02;
constexpr std::uint8_t kEraseSwapCode = 0x03;

// Sub-code, 32-bit address or offset.
constexpr std::size_t kAddressedHeader = 5;
// The ReadFlash buffer length travels in one byte.
constexpr std::size_t kMaxReadFlashBuffer = 255;

ByteModeError refused() {
  return ByteModeError::application(ApplicationErrorKind::InvalidRequest);
}

// Least significant byte first, whatever the host's byte order: 256 becomes 00 01 00 00.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 24));
}

// The frame with its header written; the payload is appended by the caller
// into the capacity reserved here.
std::vector<std::uint8_t> start_frame(std::uint8_t kind_code, std::uint32_t payload_length) {
  // The length is written before the payload exists, so the caller must append exactly
  // payload_length bytes or the header misstates the frame.
  std::vector<std::uint8_t> frame;
  frame.reserve(kHeaderSize + payload_length);
  frame.push_back(kFrameMarker);
  frame.push_back(kind_code);
  frame.push_back(0);
  frame.push_back(0);
  put_u32(frame, payload_length);
  return frame;
}

// EraseSwap, for example, gives 01 06 00 00 01 00 00 00 03.
std::vector<std::uint8_t> command_frame(std::uint8_t sub_code) {
  auto frame = start_frame(kLpmcuCode, 1);
  frame.push_back(sub_code);
  return frame;
}

struct LpmcuEncoder {
  Result<std::vector<std::uint8_t>, ByteModeError> operator()(const RequestReset&) const {
    return command_frame(kRequestResetCode);
  }
  Result<std::vector<std::uint8_t>, ByteModeError> operator()(const EraseSwap&) const {
    return command_frame(kEraseSwapCode);
  }
  Result<std::vector<std::uint8_t>, ByteModeError> operator()(const ReadFlash& read) const {
    // A larger size would be cut by the cast below: 256 would travel as 0.
    if (read.buffer.size() > kMaxReadFlashBuffer) return unexpected(refused());
    // Six payload bytes: sub-code, four of address, one of length. Only the buffer's size is sent,
    // not its contents.
    auto frame = start_frame(kLpmcuCode, kAddressedHeader + 1);
    frame.push_back(kReadFlashCode);
    put_u32(frame, read.address);
    frame.push_back(static_cast<std::uint8_t>(read.buffer.size()));
    return frame;
  }
  Result<std::vector<std::uint8_t>, ByteModeError> operator()(const WriteSwap& write) const {
    // The header size is subtracted from the limit rather than added to the data size, so nothing
    // can wrap. Up to 4294967290 data bytes pass, which with the five header bytes make the
    // largest 32-bit length.
    if (write.data.size() > std::numeric_limits<std::uint32_t>::max() - kAddressedHeader) {
      return unexpected(refused());
    }
    auto frame =
        start_frame(kLpmcuCode, static_cast<std::uint32_t>(kAddressedHeader + write.data.size()));
    // Two data bytes for offset 256 announce a length of 7: 02, then 00 01 00 00, then the data.
    frame.push_back(kWriteSwapCode);
    put_u32(frame, write.offset);
    frame.insert(frame.end(), write.data.begin(), write.data.end());
    return frame;
  }
};

// Each byte is widened before its shift; left as a promoted int, a top byte of 0x80 or more would
// be shifted into the sign bit. The index may be at most 4, since four bytes are read from it.
std::uint32_t get_u32(std::span<const std::uint8_t, kHeaderSize> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

}  // namespace

Result<std::vector<std::uint8_t>, ByteModeError> encode_frame(const Request& request) {
  switch (request.kind) {
    case MessageKind::Version: return start_frame(kVersionCode, 0);
    case MessageKind::Disable: return start_frame(kDisableCode, 0);
    case MessageKind::LPMCU: return std::visit(LpmcuEncoder{}, request.command);
    case MessageKind::DIO:
    case MessageKind::CAN:
    case MessageKind::Reset:
    // These kinds leave the switch and are refused below, as is a value that matches no
    // enumerator.
    case MessageKind::Ignition: break;
  }
  return unexpected(refused());
}

// Splits the bytes without judging them. Status is little-endian too: e8 03 gives 1000.
ResponseHeader ResponseHeader::parse(std::span<const std::uint8_t, kHeaderSize> bytes) {
  return {
      .marker = bytes[0],
      .kind = bytes[1],
      .status = static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
      .payload_length = get_u32(bytes, 4),
  };
}

Result<PayloadPlan, ByteModeError> accept_header(const ResponseHeader& header,
                                                 const Request& request) {
  // The marker comes first, because without it the other fields cannot be taken for a header.
  if (header.marker != kFrameMarker) return unexpected(ByteModeError::data(InvalidResponseData{}));
  const std::uint32_t length = header.payload_length;
  // A length of 256 still passes; 257 is refused before a plan to read it exists.
  if (length > kMaxResponsePayload) {
    return unexpected(ByteModeError::data(InvalidResponseLength{length}));
  }
  // The variant holds some command whatever the kind, so the kind is checked before the command is
  // looked at.
  const auto* read =
      request.kind == MessageKind::LPMCU ? std::get_if<ReadFlash>(&request.command) : nullptr;
  if (read == nullptr) return PayloadPlan{.into_buffer = 0, .to_drop = length};
  // With a 16-byte buffer, a length of 20 stores 16 and drops 4, while a length of 12 is refused.
  if (length < read->buffer.size()) {
    return unexpected(ByteModeError::data(InvalidResponseLength{length}));
  }
  // The cast loses nothing: the buffer size is at most length here, hence at most 256.
  const auto into_buffer = static_cast<std::uint32_t>(read->buffer.size());
  return PayloadPlan{.into_buffer = into_buffer, .to_drop = length - into_buffer};
}

}  // namespace velk_update
