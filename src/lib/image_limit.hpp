#pragma once

// The largest image the update can address: WriteSwap carries a 32-bit byte
// offset, and the last chunk that fits starts at 0xFFFFFFE0.

#include <cstdint>
#include <optional>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "byte_mode/error.hpp"

namespace velk_update {

inline constexpr std::uint64_t kMaxImageSize = std::uint64_t{1} << 32;

// Custom { kind: FileTooLarge, ... } for an image over `limit` bytes: of
// `size` bytes where that is known, or of more than `limit` where reading
// stopped once that many had arrived.
IoError image_too_large(std::optional<std::uint64_t> size, std::uint64_t limit = kMaxImageSize);

// Refuses an image of more than kMaxImageSize bytes with
// TransportError(IoError(image_too_large(size))).
Result<void, ByteModeError> check_image_size(std::uint64_t size);

}  // namespace velk_update
