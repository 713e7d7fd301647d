/*
 * Derives the name shown in usage and help texts from the path the program was started by, with a
 * fallback when that yields no usable name.
 */
#include "bin/front-end/cli/invocation_name.hpp"

#include <cstddef>
#include <filesystem>

#include "base/utf8.hpp"

namespace front_end {

std::string invocation_name(std::span<const std::string> words, std::string_view fallback) {
  if (words.empty()) return std::string(fallback);
  const std::string_view separators =
      std::filesystem::path::preferred_separator == '\\' ? "\\/" : "/";
  std::string_view first = words.front();
  // Trailing separators go first, so "/opt/tool/" gives "tool"; a word of separators alone becomes
  // empty and ends in the fallback.
  while (!first.empty() && separators.find(first.back()) != std::string_view::npos) {
    first.remove_suffix(1);
  }
  const std::size_t cut = first.find_last_of(separators);
  const std::string_view component = cut == std::string_view::npos ? first : first.substr(cut + 1);
  if (component.empty() || component == "." || component == ".." ||
      !velk_update::is_valid_utf8(component)) {
    return std::string(fallback);
  }
  return std::string(component);
}

}  // namespace front_end
