/*
 * Keeps one descriptor open for appending and forces each line to the disk. Opening checks the
 * file, then sends the header through the same append path as later lines, so a new file's header
 * is on the disk before the caller gets the object. The descriptor belongs to the handle and moves
 * with it.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/unique_fd.hpp"
#include "bin/station-tool/record_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

struct RecordFile::Handle {
  velk_update::UniqueFd fd;
};

RecordFile::RecordFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;
RecordFile::~RecordFile() = default;

Result<RecordFile, IoError> RecordFile::open(const std::string& path, std::string_view header) {
  // Without blocking: a FIFO planted at the name must not hold the station up.
  velk_update::UniqueFd fd(
      ::open(path.c_str(),
             O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644));
  if (!fd) return unexpected(IoError::last_os_error());
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0) return unexpected(IoError::last_os_error());
  if (!S_ISREG(info.st_mode)) {
    return unexpected(IoError::custom(velk_update::IoErrorKind::InvalidInput,
                                      "the record is not a regular file"));
  }
  // Non-blocking mode was only needed for the open. F_SETFL replaces the status flags as a whole,
  // so they are read first and put back less that one, which keeps O_APPEND.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unexpected(IoError::last_os_error());
  }
  RecordFile file(std::make_unique<Handle>(Handle{std::move(fd)}));
  if (info.st_size == 0) {
    if (auto written = file.append(header); !written) return unexpected(written.error());
  }
  return file;
}

Result<void, IoError> RecordFile::append(std::string_view line) {
  ssize_t n = 0;
  // A write that fails with EINTR has written nothing, so repeating it cannot double the line.
  do {
    n = ::write(handle_->fd.get(), line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return unexpected(IoError::last_os_error());
  if (static_cast<std::size_t>(n) != line.size()) {
    return unexpected(IoError::from_kind(velk_update::IoErrorKind::WriteZero));
  }
  if (::fsync(handle_->fd.get()) != 0) return unexpected(IoError::last_os_error());
  return {};
}

}  // namespace station_tool
