/*
 * Reads a disk file from start to end through one buffer, handing the caller each part as it
 * arrives; the checks are made on the open handle, so the file checked is the file read.
 */
#include <windows.h>

#include <vector>

#include "base/utf16.hpp"
#include "base/win_handle.hpp"
#include "bin/station-tool/record/read_station_file.hpp"

namespace station_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

Result<void, IoError> read_station_file(const std::string& path,
                                        const std::function<bool(std::string_view)>& piece) {
  // A reparse point (a symbolic link) is opened as itself and then refused.
  velk_update::WinHandle file(
      CreateFileW(velk_update::wide_from_utf8(path).c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return unexpected(IoError::last_os_error());
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes are only filled in once the first two tests pass, so the reparse test must stay
  // last.
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return unexpected(
        IoError::custom(velk_update::IoErrorKind::InvalidInput, "not a regular file"));
  }
  std::vector<char> buffer(std::size_t{1} << 20);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      return unexpected(IoError::last_os_error());
    }
    // A successful read of zero bytes is the end of the file. A callback returning false stops
    // here too, and the caller still gets success.
    if (got == 0 || !piece(std::string_view(buffer.data(), got))) break;
  }
  return {};
}

}  // namespace station_tool
