/*
 * Reads a whole firmware file into memory with POSIX calls. The size from fstat only sets the
 * first buffer; read_to_end keeps calling the lambda until a read returns zero bytes.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/unique_fd.hpp"
#include "bin/update-tool/platform/firmware_image.hpp"

namespace update_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<FirmwareImage, IoError> read_firmware_image(const std::filesystem::path& path) {
  const velk_update::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return unexpected(IoError::last_os_error());

  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return unexpected(IoError::last_os_error());
  // Zero or less becomes 0, which makes read_to_end start with 4096 bytes; a size of 65536 gives
  // 65537.
  const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Out of memory reads as the system's own ENOMEM, the form every other
  // failure to read the file takes.
  return read_to_end(size, IoError::from_os(ENOMEM),
                     [&](std::span<std::uint8_t> room) -> Result<std::size_t, IoError> {
                       for (;;) {
                         const ssize_t n = ::read(file.get(), room.data(), room.size());
                         if (n >= 0) return static_cast<std::size_t>(n);
                         // EINTR means a signal came before any byte was read, so the same read is
                         // repeated.
                         if (errno != EINTR) return unexpected(IoError::last_os_error());
                       }
                     });
}

}  // namespace update_tool
