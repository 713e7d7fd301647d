/*
 * Applies the image size limit and words the refusal.
 */
#include "lib/image_limit.hpp"

#include <string>

#include <fmt/format.h>

namespace velk_update {

IoError image_too_large(std::optional<std::uint64_t> size, std::uint64_t limit) {
  // With no size known, the limit can only be given as a lower bound.
  const std::string how_many = size ? fmt::format("{}", *size) : fmt::format("more than {}", limit);
  return IoError::custom(
      IoErrorKind::FileTooLarge,
      fmt::format("firmware image of {} bytes does not fit the 32-bit update offset (at most {} "
                  "bytes)",
                  how_many, limit));
}

Result<void, ByteModeError> check_image_size(std::uint64_t size) {
  // The limit itself passes, because offsets address where chunks start, not where the image ends.
  if (size <= kMaxImageSize) return {};
  return unexpected(ByteModeError::io(image_too_large(size)));
}

}  // namespace velk_update
