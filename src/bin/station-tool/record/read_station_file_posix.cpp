/*
 * Reads a regular file from start to end through one buffer, handing the caller each part as it
 * arrives; the type check is made on the open descriptor, so the file checked is the file read.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/unique_fd.hpp"
#include "bin/station-tool/record/read_station_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<void, IoError> read_station_file(const std::string& path,
                                        const std::function<bool(std::string_view)>& piece) {
  velk_update::UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return unexpected(IoError::last_os_error());
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return unexpected(IoError::last_os_error());
  if (!S_ISREG(info.st_mode)) {
    return unexpected(
        IoError::custom(velk_update::IoErrorKind::InvalidInput, "not a regular file"));
  }
  // One MiB, filled again by each read: a piece is only valid during its call, so the callback
  // must copy what it keeps.
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return unexpected(IoError::last_os_error());
    if (n == 0 || !piece(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) break;
  }
  return {};
}

}  // namespace station_tool
