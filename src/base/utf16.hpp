#pragma once

// Between the UTF-16 that Windows hands out and takes (command line,
// environment, file and port names, console text) and the UTF-8 the program
// works in. Plain text work, so it builds and is tested everywhere.
//
// Windows does not promise valid UTF-16: a lone surrogate may turn up in any
// of those texts. It is kept in its own three-byte form (the WTF-8 rule), which
// no strict UTF-8 check accepts, so such text is still seen as not valid
// Unicode, and converting back gives the original units again.

#include <string>
#include <string_view>

namespace velk_update {

std::string utf8_from_utf16(std::u16string_view text);

// The reverse of utf8_from_utf16. A byte sequence that is neither UTF-8 nor
// the three-byte form of a surrogate becomes U+FFFD.
std::u16string utf16_from_utf8(std::string_view text);

#ifdef _WIN32
// The same for the system's wide strings, whose wchar_t units are UTF-16.
inline std::wstring wide_from_utf8(std::string_view text) {
  const std::u16string units = utf16_from_utf8(text);
  return std::wstring(units.begin(), units.end());
}
inline std::string utf8_from_wide(std::wstring_view text) {
  return utf8_from_utf16(std::u16string(text.begin(), text.end()));
}
#endif

}  // namespace velk_update
