#include "bin/update-tool/platform/firmware_image.hpp"

#include "bin/update-tool/platform/try_resize.hpp"

namespace update_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<FirmwareImage, IoError> read_to_end(std::uint64_t reported_size,
                                           const IoError& out_of_memory,
                                           const ReadSome& read_some) {
  std::vector<std::uint8_t> bytes;
  // One byte beyond the reported size, so the read that finds the end needs
  // no growing.
  if (!try_resize(bytes, reported_size > 0 ? static_cast<std::size_t>(reported_size) + 1 : 4096)) {
    return unexpected(out_of_memory);
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size() && !try_resize(bytes, bytes.size() * 2)) {
      return unexpected(out_of_memory);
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

}  // namespace update_tool
