#pragma once

// The largest image the update can address: WriteSwap carries a 32-bit byte
// offset, and the last chunk that fits starts at 0xFFFFFFE0.

#include <cstdint>

#include "base/result.hpp"
#include "byte_mode/error.hpp"

namespace velk_update {

inline constexpr std::uint64_t kMaxImageSize = std::uint64_t{1} << 32;

// Refuses an image of more than kMaxImageSize bytes with
// TransportError(IoError(Custom { kind: FileTooLarge, ... })).
Result<void, ByteModeError> check_image_size(std::uint64_t size);

}  // namespace velk_update
