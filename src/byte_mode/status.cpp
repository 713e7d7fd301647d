/*
 * Sorts a device status into success or one of three error kinds by its range.
 */
#include "byte_mode/status.hpp"

namespace velk_update {

Result<void, DataErrorKind> decode_status(std::uint16_t status) {
  if (status == 0) return {};
  if (status >= 1 && status <= 13) return unexpected(DataErrorKind{McuErrorCode{status}});
  if (status >= 225 && status <= 232) {
    // 225 becomes 31 and 232 becomes 24, so the narrowing cast loses nothing.
    return unexpected(DataErrorKind{LpmcuErrorCode(static_cast<std::uint8_t>(256 - status))});
  }
  return unexpected(DataErrorKind{InvalidErrorCode{status}});
}

}  // namespace velk_update
