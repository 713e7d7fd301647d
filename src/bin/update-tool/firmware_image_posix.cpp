#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/unique_fd.hpp"
#include "bin/update-tool/firmware_image.hpp"
#include "bin/update-tool/try_resize.hpp"

namespace update_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<FirmwareImage, IoError> read_firmware_image(const std::filesystem::path& path) {
  const velk_update::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return unexpected(IoError::last_os_error());

  // The reported size only sizes the buffer; the file is read to its end,
  // whatever it holds by then (it may grow or shrink meanwhile).
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return unexpected(IoError::last_os_error());
  // Out of memory reads as the system's own ENOMEM, the form every other
  // failure to read the file takes.
  const auto out_of_memory = [] { return unexpected(IoError::from_os(ENOMEM)); };
  std::vector<std::uint8_t> bytes;
  const std::size_t capacity = info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 4096;
  if (!try_resize(bytes, capacity)) return out_of_memory();
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size() && !try_resize(bytes, bytes.size() * 2)) return out_of_memory();
    ssize_t n = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(IoError::last_os_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  // Keeps the spare byte of capacity: giving it back would copy the image.
  bytes.resize(filled);
  return FirmwareImage(std::move(bytes));
}

}  // namespace update_tool
