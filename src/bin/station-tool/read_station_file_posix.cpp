/*
 * Opens the file once and does both the check and the reading on that one descriptor, so the file
 * checked is the file read even if the name is replaced meanwhile. Failures come back as an
 * IoError, and text read before a failure is dropped.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.hpp"
#include "bin/station-tool/read_station_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<std::string, IoError> read_station_file(const std::string& path) {
  velk_update::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return unexpected(IoError::last_os_error());
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return unexpected(IoError::last_os_error());
  if (!S_ISREG(info.st_mode)) {
    return unexpected(
        IoError::custom(velk_update::IoErrorKind::InvalidInput, "not a regular file"));
  }
  std::string text;
  // The size only sizes the buffer: the file may grow while it is read.
  text.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal cut the call short before it read anything, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(IoError::last_os_error());
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace station_tool
