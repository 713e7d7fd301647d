// Windows consoles, and the pipes through which msys2 and Cygwin terminals
// (mintty) pose as consoles.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "bin/update-tool/terminal.hpp"

namespace update_tool {
namespace {

HANDLE handle_of(Stream stream) {
  return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool contains(std::wstring_view text, std::wstring_view part) {
  return text.find(part) != std::wstring_view::npos;
}

// mintty and its kin connect programs through named pipes such as
// \msys-1888ae32e00d56aa-pty0-to-master.
bool is_msys_pty(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) != FILE_TYPE_PIPE) return false;
  constexpr std::size_t kNameUnits = MAX_PATH;
  std::vector<unsigned char> storage(sizeof(FILE_NAME_INFO) + kNameUnits * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(storage.data());
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, info,
                                    static_cast<DWORD>(storage.size()))) {
    return false;
  }
  const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
  return (contains(name, L"msys-") || contains(name, L"cygwin-")) && contains(name, L"-pty");
}

}  // namespace

bool is_terminal(Stream stream) {
  const HANDLE handle = handle_of(stream);
  if (is_console(handle)) return true;
  // A real console among the other streams means this one was redirected.
  const HANDLE others[] = {GetStdHandle(STD_INPUT_HANDLE),
                           handle_of(stream == Stream::Out ? Stream::Err : Stream::Out)};
  for (HANDLE other : others) {
    if (is_console(other)) return false;
  }
  return is_msys_pty(handle);
}

bool colour_allowed(Stream stream) {
  if (!is_terminal(stream)) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace update_tool
