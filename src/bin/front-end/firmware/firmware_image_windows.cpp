#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>

#include "base/dword_chunk.hpp"
#include "base/win_handle.hpp"
#include "bin/front-end/firmware/firmware_image.hpp"
#include "lib/image_limit.hpp"

namespace front_end {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

// A console or a communications port: what a port name opens when it is given
// where the firmware file belongs. Other character devices, NUL among them,
// are read like any file.
bool is_console_or_port(HANDLE file) {
  if (GetFileType(file) != FILE_TYPE_CHAR) return false;
  DWORD mode = 0;
  if (GetConsoleMode(file, &mode)) return true;
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  return GetCommState(file, &dcb) != 0;
}

// The size and last write time of a disk file, which change when it is
// written to; nothing for other kinds of file.
struct ContentsStamp {
  DWORD size_high = 0;
  DWORD size_low = 0;
  FILETIME written{};
};

bool stamp_of(HANDLE file, ContentsStamp& stamp) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  stamp = {info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime};
  return true;
}

bool same_stamp(const ContentsStamp& a, const ContentsStamp& b) {
  return a.size_high == b.size_high && a.size_low == b.size_low &&
         a.written.dwHighDateTime == b.written.dwHighDateTime &&
         a.written.dwLowDateTime == b.written.dwLowDateTime;
}

}  // namespace

Result<FirmwareImage, IoError> read_firmware_image(const std::filesystem::path& path) {
  // Shared for reading, writing and deleting: holding the file open must not
  // get in anyone's way.
  const velk_update::WinHandle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return unexpected(IoError::last_os_error());
  // Reading a port would take the device's bytes and wait for ever.
  if (is_console_or_port(file.get())) return unexpected(firmware_is_a_port());

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return unexpected(IoError::last_os_error());
  ContentsStamp before;
  const bool stamped = GetFileType(file.get()) == FILE_TYPE_DISK && stamp_of(file.get(), before);
  auto image = read_to_end(size.QuadPart > 0 ? static_cast<std::uint64_t>(size.QuadPart) : 0,
                           velk_update::kMaxImageSize, IoError::from_os(ERROR_NOT_ENOUGH_MEMORY),
                           [&](std::span<std::uint8_t> room) -> Result<std::size_t, IoError> {
                             DWORD got = 0;
                             if (!ReadFile(file.get(), room.data(),
                                           velk_update::dword_chunk(room.size()), &got, nullptr)) {
                               return unexpected(IoError::last_os_error());
                             }
                             return std::size_t{got};
                           });
  // A file still being written is read as far as it had got: flashing that
  // would install half an image.
  if (image && stamped) {
    ContentsStamp after;
    if (!stamp_of(file.get(), after)) return unexpected(IoError::last_os_error());
    if (!same_stamp(before, after)) return unexpected(firmware_changed());
  }
  return image;
}

}  // namespace front_end
