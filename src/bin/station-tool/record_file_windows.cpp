/*
 * Keeps one handle open for appending and flushes each line to the disk. Opening refuses what is
 * not a plain disk file, then sends the header of an empty one through the same append path as
 * later lines. The handle belongs to the record object and moves with it.
 */
#include <windows.h>

#include <utility>

#include "base/unique_handle.hpp"
#include "base/utf16.hpp"
#include "bin/station-tool/record_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

// Named, not in an anonymous namespace: RecordFile::Handle, which has
// external linkage, holds one.
struct RecordFileTraits {
  // CreateFileW reports failure with this value and not with null, so the test for a failed open
  // depends on it.
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};

struct RecordFile::Handle {
  velk_update::UniqueHandle<RecordFileTraits> file;
};

RecordFile::RecordFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
RecordFile::RecordFile(RecordFile&&) noexcept = default;
RecordFile& RecordFile::operator=(RecordFile&&) noexcept = default;
RecordFile::~RecordFile() = default;

Result<RecordFile, IoError> RecordFile::open(const std::string& path, std::string_view header) {
  // Appending only; a reparse point (a symbolic link) is opened as itself and
  // then refused as no disk file of ours.
  velk_update::UniqueHandle<RecordFileTraits> file(CreateFileW(
      velk_update::wide_from_utf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return unexpected(IoError::last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes are only filled in once the first two tests pass, so the reparse test must stay
  // last.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return unexpected(IoError::custom(velk_update::IoErrorKind::InvalidInput,
                                      "the record is not a regular file"));
  }
  RecordFile record(std::make_unique<Handle>(Handle{std::move(file)}));
  // The size comes in two 32-bit halves and both must be zero: a file of exactly 4 GiB has a low
  // half of 0 and a high half of 1.
  if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) {
    if (auto written = record.append(header); !written) return unexpected(written.error());
  }
  return record;
}

Result<void, IoError> RecordFile::append(std::string_view line) {
  DWORD written = 0;
  // No offset is given: the handle has the right to append but not FILE_WRITE_DATA, so the system
  // puts the bytes at the end of the file.
  if (!WriteFile(handle_->file.get(), line.data(), static_cast<DWORD>(line.size()), &written,
                 nullptr)) {
    return unexpected(IoError::last_os_error());
  }
  if (written != line.size())
    return unexpected(IoError::from_kind(velk_update::IoErrorKind::WriteZero));
  if (!FlushFileBuffers(handle_->file.get())) return unexpected(IoError::last_os_error());
  return {};
}

}  // namespace station_tool
