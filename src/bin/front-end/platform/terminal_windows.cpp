// Windows consoles, and the pipes through which msys2 and Cygwin terminals
// (mintty) pose as consoles.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/dword_chunk.hpp"
#include "base/utf16.hpp"
#include "bin/front-end/platform/console_attributes.hpp"
#include "bin/front-end/platform/terminal.hpp"

namespace front_end {
namespace {

using velk_update::dword_chunk;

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

// A console shows UTF-16 whatever its code page; the text is UTF-8.
bool write_console(HANDLE console, std::string_view text) {
  const std::wstring wide = velk_update::wide_from_utf8(text);
  std::wstring_view rest = wide;
  while (!rest.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), dword_chunk(rest.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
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

TerminalSize terminal_size(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // The pipes of msys2 and Cygwin terminals carry no size.
  if (!GetConsoleScreenBufferInfo(handle_of(stream), &info)) return {};
  // The window, not the buffer: the buffer may be thousands of rows tall, and
  // only what the window shows can be reached again by moving the cursor up.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  TerminalSize size;
  if (columns > 0) size.columns = static_cast<std::size_t>(columns);
  if (rows > 0) size.rows = static_cast<std::size_t>(rows);
  return size;
}

bool enable_ansi_styles(Stream stream) {
  const HANDLE handle = handle_of(stream);
  DWORD mode = 0;
  // Pipes and files pass the sequences on unchanged.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
    return true;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  // Consoles before Windows 10 refuse the flag.
  return SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

bool takes_erase_sequences(Stream stream) {
  // A console asked to interpret the sequences and willing to; a pipe to a
  // terminal emulator (mintty, an ssh session) passes them to one that does.
  return is_terminal(stream) && enable_ansi_styles(stream);
}

bool write_whole(Stream stream, std::string_view text) {
  const HANDLE handle = handle_of(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (is_console(handle)) return write_console(handle, text);
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), dword_chunk(text.size()), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

bool write_with_console_attributes(Stream stream, std::string_view text) {
  const HANDLE handle = handle_of(stream);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!is_console(handle) || !GetConsoleScreenBufferInfo(handle, &info)) {
    return write_whole(stream, text);
  }
  const WORD original = info.wAttributes;
  bool written = true;
  for (const AttributeRun& run : console_attribute_runs(text, original)) {
    SetConsoleTextAttribute(handle, run.attributes);
    written = write_console(handle, run.text) && written;
  }
  SetConsoleTextAttribute(handle, original);
  return written;
}

}  // namespace front_end
