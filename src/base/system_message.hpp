#pragma once

// Turning the UTF-16 text Windows gives for an error code into the description
// the program shows. Plain text work, so it builds and is tested everywhere.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velk_update {

// The text up to its first NUL, with leading and trailing Unicode white space
// (which includes the CR LF that ends system messages) removed, as UTF-8; or
// nothing when the text is not valid UTF-16 (a lone surrogate).
std::optional<std::string> trimmed_utf8_from_utf16(std::u16string_view text);

// The description of `code`, given what the message lookup produced: its text,
// or, when it failed, the lookup's own error code.
std::string describe_system_message(std::uint32_t code, std::u16string_view text);
std::string describe_failed_lookup(std::uint32_t code, std::uint32_t lookup_error);

}  // namespace velk_update
