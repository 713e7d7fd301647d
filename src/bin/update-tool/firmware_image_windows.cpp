#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>

#include "base/dword_chunk.hpp"
#include "base/unique_handle.hpp"
#include "bin/update-tool/firmware_image.hpp"
#include "bin/update-tool/try_resize.hpp"

namespace update_tool {

using velk_update::IoError;
using velk_update::Result;
using velk_update::unexpected;

namespace {

struct FileHandleTraits {
  static HANDLE invalid() { return INVALID_HANDLE_VALUE; }
  static void close(HANDLE handle) { CloseHandle(handle); }
};

using FileHandle = velk_update::UniqueHandle<FileHandleTraits>;

}  // namespace

Result<FirmwareImage, IoError> read_firmware_image(const std::filesystem::path& path) {
  // Shared for reading, writing and deleting: holding the file open must not
  // get in anyone's way.
  const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return unexpected(IoError::last_os_error());

  // The reported size only sizes the buffer; the file is read to its end,
  // whatever it holds by then (it may grow or shrink meanwhile).
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return unexpected(IoError::last_os_error());
  const auto out_of_memory = [] { return unexpected(IoError::from_os(ERROR_NOT_ENOUGH_MEMORY)); };
  std::vector<std::uint8_t> bytes;
  if (!try_resize(bytes, size.QuadPart > 0 ? static_cast<std::size_t>(size.QuadPart) + 1 : 4096)) {
    return out_of_memory();
  }
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size() && !try_resize(bytes, bytes.size() * 2)) return out_of_memory();
    const std::size_t room = bytes.size() - filled;
    DWORD got = 0;
    if (!ReadFile(file.get(), bytes.data() + filled, velk_update::dword_chunk(room), &got,
                  nullptr)) {
      return unexpected(IoError::last_os_error());
    }
    if (got == 0) break;
    filled += got;
  }
  // Keeps the spare byte of capacity: giving it back would copy the image.
  bytes.resize(filled);
  return FirmwareImage(std::move(bytes));
}

}  // namespace update_tool
