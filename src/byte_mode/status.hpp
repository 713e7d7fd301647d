#pragma once

#include <cstdint>

#include "base/result.hpp"
#include "byte_mode/error.hpp"

namespace velk_update {

// Maps a response's 16-bit status: 0 is success, 1..13 an MCU error, 225..232
// an LPMCU error (numbered 256 - status), anything else InvalidErrorCode.
Result<void, DataErrorKind> decode_status(std::uint16_t status);

}  // namespace velk_update
