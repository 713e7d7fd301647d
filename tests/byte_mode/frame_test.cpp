/*
 * Pins the bytes of outgoing frames and the reading of answer headers, without a device.
 * encode_frame turns a Request into a header and payload, or refuses it with InvalidRequest. In
 * the other direction ResponseHeader::parse splits the raw header into fields without judging
 * them; accept_header then checks those against the request and returns a PayloadPlan, which says
 * how many payload bytes go into the request's buffer and how many are dropped.
 */
#include "byte_mode/frame.hpp"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Address space that is reserved but never committed, so it costs no memory;
// nullptr when the system refuses.
void* reserve_address_space(std::size_t size) {
#ifdef _WIN32
  return VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
#else
  // PROT_NONE makes a read of the region fault, so the test using it also shows that the data is
  // refused before it is touched.
  void* region = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  // mmap reports failure as MAP_FAILED, which is not null, so it is translated to the nullptr that
  // VirtualAlloc returns by itself.
  return region == MAP_FAILED ? nullptr : region;
#endif
}

void release_address_space(void* region, [[maybe_unused]] std::size_t size) {
#ifdef _WIN32
  // MEM_RELEASE requires a size of 0 and frees the whole reservation, which is why the size
  // parameter goes unused on Windows.
  VirtualFree(region, 0, MEM_RELEASE);
#else
  munmap(region, size);
#endif
}

const std::array<std::uint8_t, 2> kTwoBytes = {0xAA, 0xBB};
const std::array<std::uint8_t, 3> kThreeBytes = {0x10, 0x20, 0x30};

Bytes concat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Bytes 0, 1, 2 and so on, wrapping to 0 after 255. Up to 256 of them are distinct, so a shifted
// or swapped byte shows in a comparison.
Bytes counting(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

struct FrameCase {
  std::string name;
  Request request;
  Bytes frame;
};

// A frame is 0x01, the message kind, two zero bytes, the payload length as four little-endian
// bytes, then the payload. WriteSwapTwoBytes has length 7: one byte for the command 0x02, four for
// the offset 32 (0x20, 0, 0, 0) and two of data. ReadFlash sends the size of its buffer instead of
// data, in a single last byte, so its length is 6 whatever the buffer holds.
TEST(EncodeFrameTest, CompleteFrames) {
  static const Bytes chunk = counting(32);
  static std::array<std::uint8_t, 16> buffer16{};
  static std::array<std::uint8_t, 255> buffer255{};
  const std::vector<FrameCase> cases = {
      {"EraseSwap", Request::lpmcu(EraseSwap{}), {0x01, 0x06, 0, 0, 0x01, 0, 0, 0, 0x03}},
      {"RequestReset", Request::lpmcu(RequestReset{}), {0x01, 0x06, 0, 0, 0x01, 0, 0, 0, 0x00}},
      {"WriteSwapTwoBytes",
       Request::lpmcu(WriteSwap{32, kTwoBytes}),
       {0x01, 0x06, 0, 0, 0x07, 0, 0, 0, 0x02, 0x20, 0, 0, 0, 0xAA, 0xBB}},
      {"WriteSwapFullChunk", Request::lpmcu(WriteSwap{0, chunk}),
       concat({0x01, 0x06, 0, 0, 0x25, 0, 0, 0, 0x02, 0, 0, 0, 0}, chunk)},
      {"WriteSwapNoData",
       Request::lpmcu(WriteSwap{0x04030201, {}}),
       {0x01, 0x06, 0, 0, 0x05, 0, 0, 0, 0x02, 0x01, 0x02, 0x03, 0x04}},
      {"WriteSwapHighOffset",
       Request::lpmcu(WriteSwap{0xFFFFFFE0, kThreeBytes}),
       {0x01, 0x06, 0, 0, 0x08, 0, 0, 0, 0x02, 0xE0, 0xFF, 0xFF, 0xFF, 0x10, 0x20, 0x30}},
      {"ReadFlash16",
       Request::lpmcu(ReadFlash{0x00012345, buffer16}),
       {0x01, 0x06, 0, 0, 0x06, 0, 0, 0, 0x01, 0x45, 0x23, 0x01, 0x00, 0x10}},
      {"ReadFlashEmptyBuffer",
       Request::lpmcu(ReadFlash{0xDEADBEEF, {}}),
       {0x01, 0x06, 0, 0, 0x06, 0, 0, 0, 0x01, 0xEF, 0xBE, 0xAD, 0xDE, 0x00}},
      {"ReadFlashLargestBuffer",
       Request::lpmcu(ReadFlash{0, buffer255}),
       {0x01, 0x06, 0, 0, 0x06, 0, 0, 0, 0x01, 0, 0, 0, 0, 0xFF}},
      {"Disable", Request::of(MessageKind::Disable), {0x01, 0x05, 0, 0, 0, 0, 0, 0}},
      {"Version", Request::of(MessageKind::Version), {0x01, 0x03, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto frame = encode_frame(c.request);
    ASSERT_TRUE(frame.has_value()) << frame.error().to_string();
    EXPECT_EQ(*frame, c.frame);
    // Reserved exactly up front: the one allocation holds the whole frame.
    EXPECT_EQ(frame->capacity(), c.frame.size());
  }
  // 8 header bytes, 1 command byte, 4 offset bytes and 32 data bytes.
  EXPECT_EQ(encode_frame(Request::lpmcu(WriteSwap{0, chunk}))->size(), 45u);
}

// Four message kinds are refused outright, while ReadFlash is refused for its size: 256 does not
// fit the single size byte, whereas 255 still encodes as 0xFF in the test above.
TEST(EncodeFrameTest, RefusesRequestsWithoutEncoding) {
  static std::array<std::uint8_t, 256> buffer256{};
  const std::vector<std::pair<std::string, Request>> cases = {
      {"DIO", Request::of(MessageKind::DIO)},
      {"CAN", Request::of(MessageKind::CAN)},
      {"Reset", Request::of(MessageKind::Reset)},
      {"Ignition", Request::of(MessageKind::Ignition)},
      {"ReadFlashBufferOver255", Request::lpmcu(ReadFlash{0, buffer256})},
  };
  for (const auto& [name, request] : cases) {
    SCOPED_TRACE(name);
    auto frame = encode_frame(request);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error().to_string(), "ApplicationError(InvalidRequest)");
  }
}

// A WriteSwap whose payload length (5 + data) would not fit 32 bits. The data
// is an untouched reservation of address space, so nothing is ever committed.
TEST(EncodeFrameTest, RefusesWriteSwapBeyondPayloadLimit) {
  if constexpr (sizeof(std::size_t) > 4) {
    // The limit is 4294967290. One byte more gives a payload of 4294967296, which would wrap to 0
    // in the 32-bit length field.
    constexpr std::size_t kLimit = std::numeric_limits<std::uint32_t>::max() - 5;
    const std::size_t size = kLimit + 1;
    void* region = reserve_address_space(size);
    if (region == nullptr) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
    const std::span<const std::uint8_t> data(static_cast<const std::uint8_t*>(region), size);
    auto frame = encode_frame(Request::lpmcu(WriteSwap{0, data}));
    // Released before the assertions, because a failing ASSERT returns from the test at once and
    // would leave the region reserved.
    release_address_space(region, size);
    ASSERT_FALSE(frame.has_value());
    EXPECT_EQ(frame.error(), ByteModeError::application(ApplicationErrorKind::InvalidRequest));
  } else {
    GTEST_SKIP() << "a span cannot exceed 32 bits here";
  }
}

TEST(ResponseHeaderTest, ParsesLittleEndianFields) {
  // 0xE8, 0x03 is 232 + 3 * 256 = 1000. The length bytes all differ, so a wrong byte order cannot
  // pass.
  const std::array<std::uint8_t, kHeaderSize> bytes = {0x01, 0x06, 0xE8, 0x03,
                                                       0x04, 0x03, 0x02, 0x01};
  const auto header = ResponseHeader::parse(bytes);
  EXPECT_EQ(header.marker, 0x01);
  EXPECT_EQ(header.kind, 0x06);
  EXPECT_EQ(header.status, 1000);
  EXPECT_EQ(header.payload_length, 0x01020304u);

  // Values with the top bit set: read as signed, the status 65512 would become -24 and the length
  // -1.
  const std::array<std::uint8_t, kHeaderSize> high = {0x02, 0xFF, 0xE8, 0xFF,
                                                      0xFF, 0xFF, 0xFF, 0xFF};
  const auto top = ResponseHeader::parse(high);
  EXPECT_EQ(top.status, 65512);
  EXPECT_EQ(top.payload_length, 0xFFFFFFFFu);
}

struct AcceptCase {
  std::string name;
  std::array<std::uint8_t, kHeaderSize> header;
  Request request;
  // Either the plan (into buffer, dropped) or the error's textual form.
  PayloadPlan plan;
  std::string error;
};

TEST(AcceptHeaderTest, ChecksInOrderAndPlansThePayload) {
  static std::array<std::uint8_t, 16> buffer16{};
  const Request erase = Request::lpmcu(EraseSwap{});
  const Request read16 = Request::lpmcu(ReadFlash{0x1000, buffer16});
  const Request read0 = Request::lpmcu(ReadFlash{0x1000, {}});
  // The marker is checked first, then the limit of 256 payload bytes, then whether a ReadFlash
  // buffer can be filled. The two parts of a plan add up to the announced length: 20 bytes for a
  // 16-byte buffer give 16 and 4, while 15 are refused as too short. ReadFlashLengthLimitFirst
  // would fill its buffer, yet 257 is over the limit.
  const std::vector<AcceptCase> cases = {
      {"SuccessNoPayload", {1, 6, 0, 0, 0, 0, 0, 0}, erase, {0, 0}, ""},
      {"MarkerZero", {0, 6, 0, 0, 0, 0, 0, 0}, erase, {}, "DataError(InvalidResponseData)"},
      {"MarkerTwoWithErrorStatus",
       {2, 6, 7, 0, 0, 0, 0, 0},
       erase,
       {},
       "DataError(InvalidResponseData)"},
      {"MarkerCheckedBeforeLength",
       {0, 6, 0, 0, 0x2C, 1, 0, 0},
       erase,
       {},
       "DataError(InvalidResponseData)"},
      {"Length256", {1, 6, 0, 0, 0, 1, 0, 0}, erase, {0, 256}, ""},
      {"Length257", {1, 6, 0, 0, 1, 1, 0, 0}, erase, {}, "DataError(InvalidResponseLength(257))"},
      {"LengthHuge",
       {1, 6, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
       erase,
       {},
       "DataError(InvalidResponseLength(4294967295))"},
      {"OtherKindByte", {1, 3, 0, 0, 0, 0, 0, 0}, erase, {0, 0}, ""},
      {"PayloadDroppedOnSuccess", {1, 6, 0, 0, 10, 0, 0, 0}, erase, {0, 10}, ""},
      // The status is judged only after the payload has been consumed.
      {"PayloadDroppedBeforeErrorStatus", {1, 6, 229, 0, 3, 0, 0, 0}, erase, {0, 3}, ""},
      {"DisableAnswer", {1, 5, 0, 0, 0, 0, 0, 0}, Request::of(MessageKind::Disable), {0, 0}, ""},
      {"ReadFlashLongerPayload", {1, 6, 0, 0, 20, 0, 0, 0}, read16, {16, 4}, ""},
      {"ReadFlashExactPayload", {1, 6, 0, 0, 16, 0, 0, 0}, read16, {16, 0}, ""},
      {"ReadFlashShortPayload",
       {1, 6, 0, 0, 15, 0, 0, 0},
       read16,
       {},
       "DataError(InvalidResponseLength(15))"},
      {"ReadFlashLengthLimitFirst",
       {1, 6, 0, 0, 1, 1, 0, 0},
       read16,
       {},
       "DataError(InvalidResponseLength(257))"},
      {"ReadFlashEmptyBuffer", {1, 6, 13, 0, 5, 0, 0, 0}, read0, {0, 5}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto plan = accept_header(ResponseHeader::parse(c.header), c.request);
    if (c.error.empty()) {
      ASSERT_TRUE(plan.has_value()) << plan.error().to_string();
      EXPECT_EQ(plan->into_buffer, c.plan.into_buffer);
      EXPECT_EQ(plan->to_drop, c.plan.to_drop);
    } else {
      ASSERT_FALSE(plan.has_value());
      EXPECT_EQ(plan.error().to_string(), c.error);
    }
  }
}

}  // namespace
}  // namespace velk_update
