/*
 * Turns the outcome of a system message lookup into a description: the converted, trimmed text
 * when it is well formed, otherwise a fallback that still carries the numeric code.
 */
#include "base/system_message.hpp"

#include <string>
#include <utility>

#include "base/trim.hpp"
#include "base/utf16.hpp"
#include "base/utf8.hpp"

namespace velk_update {

std::optional<std::string> trimmed_utf8_from_utf16(std::u16string_view text) {
  if (const auto nul = text.find(u'\0'); nul != std::u16string_view::npos) {
    text = text.substr(0, nul);
  }
  // A lone surrogate keeps its three-byte form, which is not UTF-8.
  const std::string utf8 = utf8_from_utf16(text);
  if (!is_valid_utf8(utf8)) return std::nullopt;
  // The trimmed view points into the local utf8, so it is copied into a string of its own before
  // that buffer goes.
  return std::string(trim_white_space(utf8));
}

std::string describe_system_message(std::uint32_t code, std::u16string_view text) {
  if (auto message = trimmed_utf8_from_utf16(text)) return std::move(*message);
  return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
}

std::string describe_failed_lookup(std::uint32_t code, std::uint32_t lookup_error) {
  return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
         std::to_string(lookup_error) + ")";
}

}  // namespace velk_update
