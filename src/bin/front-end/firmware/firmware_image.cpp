#include "bin/front-end/firmware/firmware_image.hpp"

#include <algorithm>
#include <optional>

#include "bin/front-end/firmware/try_resize.hpp"
#include "lib/image_limit.hpp"

namespace front_end {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

IoError firmware_is_a_port() {
  return IoError::with_message(
      velk_update::IoErrorKind::InvalidInput,
      "firmware file is a terminal or serial port; PORT comes before BINARY");
}

IoError firmware_is_a_device() {
  return IoError::with_message(velk_update::IoErrorKind::InvalidInput,
                               "firmware file is a device, not a file");
}

IoError firmware_changed() {
  return IoError::with_message(velk_update::IoErrorKind::InvalidData,
                               "firmware file changed while it was read");
}

Result<FirmwareImage, IoError> read_to_end(std::uint64_t reported_size, std::uint64_t limit,
                                           const IoError& out_of_memory,
                                           const ReadSome& read_some) {
  if (reported_size > limit) return unexpected(velk_update::image_too_large(reported_size, limit));
  // Room for one byte past the limit is all it takes to know a file is over it.
  const std::uint64_t most = limit + 1;
  ImageBytes bytes;
  // One byte beyond the reported size, so the read that finds the end needs
  // no growing.
  const std::uint64_t first =
      reported_size > 0 ? reported_size + 1 : std::min<std::uint64_t>(4096, most);
  if (!try_resize(bytes, static_cast<std::size_t>(first))) return unexpected(out_of_memory);
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      if (filled == most) return unexpected(velk_update::image_too_large(std::nullopt, limit));
      // Doubling, but straight to the most it may hold once that is near:
      // growing by the last byte alone would copy the whole image again.
      const std::uint64_t doubled = std::uint64_t{bytes.size()} * 2;
      if (!try_resize(bytes, static_cast<std::size_t>(doubled >= limit ? most : doubled))) {
        return unexpected(out_of_memory);
      }
    }
    auto got = read_some(std::span(bytes).subspan(filled));
    if (!got) return unexpected(std::move(got).error());
    if (*got == 0) break;
    filled += *got;
  }
  // Keeps the spare byte of capacity: giving it back would copy the image.
  bytes.resize(filled);
  return FirmwareImage(std::move(bytes));
}

}  // namespace front_end
