#include <windows.h>

#include <optional>
#include <utility>

#include "base/utf16.hpp"
#include "base/win_handle.hpp"
#include "bin/station-tool/record/record_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

Result<LONGLONG, IoError> end_of(HANDLE file) {
  LARGE_INTEGER zero{};
  LARGE_INTEGER end{};
  if (!SetFilePointerEx(file, zero, &end, FILE_END)) return unexpected(IoError::last_os_error());
  return end.QuadPart;
}

Result<void, IoError> cut_back(HANDLE file, LONGLONG size) {
  LARGE_INTEGER at{};
  at.QuadPart = size;
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file)) {
    return unexpected(IoError::last_os_error());
  }
  return {};
}

}  // namespace

struct RecordFile::Handle {
  velk_update::WinHandle file;
  std::string header;
  RecordFaults faults;
  // Where a line began whose undoing failed too: the file is cut back there
  // before anything else is written to it.
  std::optional<LONGLONG> torn_at;

  // `bytes` at the end of the file and on the disk, or the file as it was.
  // The handle may also write elsewhere than at the end (cutting the file
  // back needs that right), so each write goes to the end explicitly; the
  // station is the file's only writer.
  Result<void, IoError> write_whole(std::string_view bytes) {
    const auto start = end_of(file.get());
    if (!start) return unexpected(start.error());
    auto undone = [&](IoError error) -> Result<void, IoError> {
      if (!cut_back(file.get(), *start)) torn_at = *start;
      return unexpected(std::move(error));
    };
    while (!bytes.empty()) {
      std::string_view chunk = bytes;
      if (faults.write) {
        if (auto fault = faults.write(chunk)) return undone(std::move(*fault));
      }
      DWORD written = 0;
      if (!WriteFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &written,
                     nullptr)) {
        return undone(IoError::last_os_error());
      }
      if (written == 0) return undone(IoError::from_kind(velk_update::IoErrorKind::WriteZero));
      bytes.remove_prefix(written);
    }
    if (faults.flush) {
      if (auto fault = faults.flush()) return undone(std::move(*fault));
    }
    if (!FlushFileBuffers(file.get())) return undone(IoError::last_os_error());
    return {};
  }
};

RecordFile::RecordFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;
RecordFile::~RecordFile() = default;

Result<RecordFile, IoError> RecordFile::open(const std::string& path, std::string_view header,
                                             RecordFaults faults) {
  // A reparse point (a symbolic link) is opened as itself and then refused as
  // no disk file of ours. Without FILE_SHARE_DELETE, the file cannot be
  // renamed or deleted while the station has it open.
  velk_update::WinHandle file(CreateFileW(
      velk_update::wide_from_utf8(path).c_str(),
      FILE_APPEND_DATA | FILE_WRITE_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return unexpected(IoError::last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return unexpected(IoError::custom(velk_update::IoErrorKind::InvalidInput,
                                      "the record is not a regular file"));
  }
  auto handle = std::make_unique<Handle>();
  handle->file = std::move(file);
  handle->header = header;
  handle->faults = std::move(faults);
  if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) {
    if (auto written = handle->write_whole(header); !written) return unexpected(written.error());
  }
  return RecordFile(std::move(handle));
}

Result<void, IoError> RecordFile::append(std::string_view line) {
  Handle& handle = *handle_;
  if (handle.torn_at) {
    if (auto cut = cut_back(handle.file.get(), *handle.torn_at); !cut) return cut;
    handle.torn_at.reset();
  }
  // A file whose header could not be written.
  const auto size = end_of(handle.file.get());
  if (!size) return unexpected(size.error());
  if (*size == 0) {
    if (auto written = handle.write_whole(handle.header); !written) return written;
  }
  return handle.write_whole(line);
}

}  // namespace station_tool
