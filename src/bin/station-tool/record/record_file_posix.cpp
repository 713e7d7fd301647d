#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/unique_fd.hpp"
#include "bin/station-tool/record/record_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

struct Opened {
  velk_update::UniqueFd fd;
  struct stat info;
};

Result<Opened, IoError> open_regular(const std::string& path) {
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
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return unexpected(IoError::last_os_error());
  }
  return Opened{std::move(fd), info};
}

Result<off_t, IoError> size_of(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return unexpected(IoError::last_os_error());
  return info.st_size;
}

}  // namespace

struct RecordFile::Handle {
  std::string path;
  std::string header;
  RecordFaults faults;
  velk_update::UniqueFd fd;
  // The file the name led to when it was opened.
  dev_t device = 0;
  ino_t inode = 0;
  // Where a line began whose undoing failed too: the file is cut back there
  // before anything else is written to it.
  std::optional<off_t> torn_at;

  // `bytes` at the end of the file and on the disk, or the file as it was.
  Result<void, IoError> write_whole(std::string_view bytes) {
    const int file = fd.get();
    const auto start = size_of(file);
    if (!start) return unexpected(start.error());
    auto undone = [&](IoError error) -> Result<void, IoError> {
      if (::ftruncate(file, *start) != 0) torn_at = *start;
      return unexpected(std::move(error));
    };
    // A write that stops short is continued: on a disk filling up, the next
    // one says why (ENOSPC), and the part written is undone with the rest.
    while (!bytes.empty()) {
      std::string_view chunk = bytes;
      if (faults.write) {
        if (auto fault = faults.write(chunk)) return undone(std::move(*fault));
      }
      const ssize_t n = ::write(file, chunk.data(), chunk.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return undone(IoError::last_os_error());
      if (n == 0) return undone(IoError::from_kind(velk_update::IoErrorKind::WriteZero));
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // A failed flush may have lost the bytes written: the line counts as not
    // written, and goes again whole.
    if (faults.flush) {
      if (auto fault = faults.flush()) return undone(std::move(*fault));
    }
    if (::fsync(file) != 0) return undone(IoError::last_os_error());
    return {};
  }

  // After a rotation (the file renamed or deleted), the name is opened again
  // with the same checks as at the start.
  Result<void, IoError> follow_name() {
    struct stat named{};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == device && named.st_ino == inode) {
      return {};
    }
    auto opened = open_regular(path);
    if (!opened) return unexpected(opened.error());
    // The old file is left behind: one last try to leave it whole.
    if (torn_at) {
      [[maybe_unused]] const int cut = ::ftruncate(fd.get(), *torn_at);
      torn_at.reset();
    }
    fd = std::move(opened->fd);
    device = opened->info.st_dev;
    inode = opened->info.st_ino;
    return {};
  }
};

RecordFile::RecordFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;
RecordFile::~RecordFile() = default;

Result<RecordFile, IoError> RecordFile::open(const std::string& path, std::string_view header,
                                             RecordFaults faults) {
  auto opened = open_regular(path);
  if (!opened) return unexpected(opened.error());
  auto handle = std::make_unique<Handle>();
  handle->path = path;
  handle->header = header;
  handle->faults = std::move(faults);
  handle->fd = std::move(opened->fd);
  handle->device = opened->info.st_dev;
  handle->inode = opened->info.st_ino;
  if (opened->info.st_size == 0) {
    if (auto written = handle->write_whole(header); !written) return unexpected(written.error());
  }
  return RecordFile(std::move(handle));
}

Result<void, IoError> RecordFile::append(std::string_view line) {
  Handle& handle = *handle_;
  if (auto followed = handle.follow_name(); !followed) return followed;
  if (handle.torn_at) {
    if (::ftruncate(handle.fd.get(), *handle.torn_at) != 0) {
      return unexpected(IoError::last_os_error());
    }
    handle.torn_at.reset();
  }
  // A file new since the start, or one whose header could not be written.
  const auto size = size_of(handle.fd.get());
  if (!size) return unexpected(size.error());
  if (*size == 0) {
    if (auto written = handle.write_whole(handle.header); !written) return written;
  }
  return handle.write_whole(line);
}

}  // namespace station_tool
