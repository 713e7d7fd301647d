/*
 * Builds a read that fills its buffer or fails out of partial reads.
 */
#include "serial/link.hpp"

#include <utility>

namespace velk_update {

Result<void, IoError> Link::read_exact(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto got = read(buffer);
    if (!got) {
      if (got.error().kind() == IoErrorKind::Interrupted) continue;
      return unexpected(std::move(got).error());
    }
    // After 3 of 8 bytes, the next read asks for the remaining 5.
    buffer = buffer.subspan(*got);
  }
  return {};
}

}  // namespace velk_update
