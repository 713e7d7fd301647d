#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/unique_fd.hpp"
#include "bin/front-end/firmware/firmware_image.hpp"
#include "lib/image_limit.hpp"

namespace update_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

// A FIFO opened without blocking reads as empty until a writer comes, where a
// blocking open would have waited for one. Linux's poll reports nothing on
// such a reader until a writer has come and written or gone again, so this
// waits as the open would have; a pipe that has had its writer answers at once.
Result<void, IoError> wait_for_writer(int fd) {
  pollfd reader{fd, POLLIN, 0};
  while (::poll(&reader, 1, -1) < 0) {
    if (errno != EINTR) return unexpected(IoError::last_os_error());
  }
  return {};
}

Result<void, IoError> make_blocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unexpected(IoError::last_os_error());
  }
  return {};
}

}  // namespace

Result<FirmwareImage, IoError> read_firmware_image(const std::filesystem::path& path) {
  // Without blocking, so that a serial port named here by mistake does not
  // wait for its carrier, and never as the controlling terminal.
  const velk_update::UniqueFd file(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return unexpected(IoError::last_os_error());
  // Reading a port would take the device's bytes and wait for ever.
  if (::isatty(file.get()) != 0) return unexpected(firmware_is_a_port());

  struct stat info{};
  if (::fstat(file.get(), &info) != 0) return unexpected(IoError::last_os_error());
  if (S_ISFIFO(info.st_mode)) {
    if (auto waited = wait_for_writer(file.get()); !waited) return unexpected(waited.error());
  }
  if (auto blocking = make_blocking(file.get()); !blocking) return unexpected(blocking.error());

  const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Out of memory reads as the system's own ENOMEM, the form every other
  // failure to read the file takes.
  return read_to_end(size, velk_update::kMaxImageSize, IoError::from_os(ENOMEM),
                     [&](std::span<std::uint8_t> room) -> Result<std::size_t, IoError> {
                       for (;;) {
                         const ssize_t n = ::read(file.get(), room.data(), room.size());
                         if (n >= 0) return static_cast<std::size_t>(n);
                         if (errno != EINTR) return unexpected(IoError::last_os_error());
                       }
                     });
}

}  // namespace update_tool
