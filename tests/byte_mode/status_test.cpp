/*
 * Checks how decode_status maps the 16-bit status of an answer to success or to one kind of data
 * error. Zero is success, 1 to 13 are McuErrorCode values and 225 to 232 LpmcuErrorCode values;
 * the tested numbers around those ranges come back unchanged as InvalidErrorCode.
 */
#include "byte_mode/status.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

// The form of the DataError a status decodes to; empty for success.
std::string decoded_form(std::uint16_t status) {
  // The decoded error is wrapped in a ByteModeError, so the table compares the complete text a
  // user of the error would see.
  auto result = decode_status(status);
  if (result) return "";
  return ByteModeError::data(result.error()).to_string();
}

TEST(DecodeStatusTest, EveryCodeAndRangeBoundary) {
  // The values above 255 guard against looking at the low byte alone: 256 would then pass as
  // success, and 65512 (0xFFE8) as 232, MessageNack.
  const std::vector<std::pair<std::uint16_t, std::string>> cases = {
      {0, ""},
      {1, "DataError(McuError(InvalidDevice))"},
      {2, "DataError(McuError(UnboundDevice))"},
      {3, "DataError(McuError(InvalidPin))"},
      {4, "DataError(McuError(PinReadFailed))"},
      {5, "DataError(McuError(PinWriteFailed))"},
      {6, "DataError(McuError(SetBankUnsupported))"},
      {7, "DataError(McuError(InvalidCommand))"},
      {8, "DataError(McuError(BadMessageKind))"},
      {9, "DataError(McuError(VersionReadFailed))"},
      {10, "DataError(McuError(IoError))"},
      {11, "DataError(McuError(Timeout))"},
      {12, "DataError(McuError(BadIgnitionParam))"},
      {13, "DataError(McuError(Unknown))"},
      {14, "DataError(InvalidErrorCode(14))"},
      {224, "DataError(InvalidErrorCode(224))"},
      {225, "DataError(LpmcuError(FlashFailed))"},
      {226, "DataError(LpmcuError(BadFlashPointer))"},
      {227, "DataError(LpmcuError(BadApiKey))"},
      {228, "DataError(LpmcuError(SaveFailed))"},
      {229, "DataError(LpmcuError(CrcFailed))"},
      {230, "DataError(LpmcuError(BadData))"},
      {231, "DataError(LpmcuError(BadKind))"},
      {232, "DataError(LpmcuError(MessageNack))"},
      {233, "DataError(InvalidErrorCode(233))"},
      {256, "DataError(InvalidErrorCode(256))"},
      {300, "DataError(InvalidErrorCode(300))"},
      {65512, "DataError(InvalidErrorCode(65512))"},
      {65535, "DataError(InvalidErrorCode(65535))"},
  };
  for (const auto& [status, form] : cases) {
    EXPECT_EQ(decoded_form(status), form) << "status " << status;
  }
}

TEST(DecodeStatusTest, CodesCarryTheirNumbers) {
  EXPECT_EQ(decode_status(10).error(), DataErrorKind{McuErrorCode::IoError});
  // An LpmcuErrorCode holds 256 minus the status: 229 gives 27, 232 gives 24 and 225 gives 31.
  // std::get throws if the status decoded to another kind of error.
  EXPECT_EQ(static_cast<int>(std::get<LpmcuErrorCode>(decode_status(229).error())), 27);
  EXPECT_EQ(static_cast<int>(std::get<LpmcuErrorCode>(decode_status(232).error())), 24);
  EXPECT_EQ(static_cast<int>(std::get<LpmcuErrorCode>(decode_status(225).error())), 31);
}

}  // namespace
}  // namespace velk_update
