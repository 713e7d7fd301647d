#include "lib/image_limit.hpp"

#include <fmt/format.h>

namespace velk_update {

Result<void, ByteModeError> check_image_size(std::uint64_t size) {
  if (size <= kMaxImageSize) return {};
  return unexpected(ByteModeError::io(IoError::custom(
      IoErrorKind::FileTooLarge,
      fmt::format("firmware image of {} bytes does not fit the 32-bit update offset (at most {} "
                  "bytes)",
                  size, kMaxImageSize))));
}

}  // namespace velk_update
