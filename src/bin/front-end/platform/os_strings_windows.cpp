// The UTF-16 command line and environment. main's argv and getenv give ANSI
// code-page text, in which most of the world's letters turn into '?'.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include "base/utf16.hpp"
#include "bin/front-end/platform/os_strings.hpp"

namespace front_end {
namespace {

using velk_update::utf8_from_wide;
using velk_update::wide_from_utf8;

class LocalArray {
 public:
  explicit LocalArray(wchar_t** words) : words_(words) {}
  LocalArray(const LocalArray&) = delete;
  LocalArray& operator=(const LocalArray&) = delete;
  ~LocalArray() {
    if (words_ != nullptr) LocalFree(words_);
  }
  wchar_t** get() const { return words_; }

 private:
  wchar_t** words_;
};

}  // namespace

std::vector<std::string> command_line_words(int argc, char** argv) {
  int count = 0;
  const LocalArray words(CommandLineToArgvW(GetCommandLineW(), &count));
  // Only a lack of memory makes the split fail; the ANSI words are the best
  // there is then.
  if (words.get() == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(utf8_from_wide(words.get()[i]));
  return out;
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = wide_from_utf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // An empty value returns 0 as a missing one does; only the error tells.
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    // Too small: the length asked for counts the terminating NUL.
    if (length >= value.size()) {
      value.resize(length);
      continue;
    }
    value.resize(length);
    return utf8_from_wide(value);
  }
}

std::filesystem::path path_from_word(const std::string& word) {
  return std::filesystem::path(wide_from_utf8(word));
}

}  // namespace front_end
