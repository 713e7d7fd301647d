#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "base/unique_fd.hpp"
#include "bin/front-end/firmware/firmware_image.hpp"
#include "lib/image_limit.hpp"

namespace front_end {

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

// /dev/null reads as an empty image, as any empty file does.
bool is_null_device(const struct stat& info) {
  struct stat null{};
  return S_ISCHR(info.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         null.st_rdev == info.st_rdev;
}

bool same_contents_stamp(const struct stat& before, const struct stat& after) {
  return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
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
  // /dev/zero or /dev/urandom would be read to the image limit, a disk far
  // beyond what a board's memory holds.
  if ((S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && !is_null_device(info)) {
    return unexpected(firmware_is_a_device());
  }
  if (S_ISFIFO(info.st_mode)) {
    if (auto waited = wait_for_writer(file.get()); !waited) return unexpected(waited.error());
  }
  if (auto blocking = make_blocking(file.get()); !blocking) return unexpected(blocking.error());

  const std::uint64_t size = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Out of memory reads as the system's own ENOMEM, the form every other
  // failure to read the file takes.
  auto image = read_to_end(size, velk_update::kMaxImageSize, IoError::from_os(ENOMEM),
                           [&](std::span<std::uint8_t> room) -> Result<std::size_t, IoError> {
                             for (;;) {
                               const ssize_t n = ::read(file.get(), room.data(), room.size());
                               if (n >= 0) return static_cast<std::size_t>(n);
                               if (errno != EINTR) return unexpected(IoError::last_os_error());
                             }
                           });
  // A file still being written is read as far as it had got: flashing that
  // would install half an image.
  if (image && S_ISREG(info.st_mode)) {
    struct stat after{};
    if (::fstat(file.get(), &after) != 0) return unexpected(IoError::last_os_error());
    if (!same_contents_stamp(info, after)) return unexpected(firmware_changed());
  }
  return image;
}

}  // namespace front_end
