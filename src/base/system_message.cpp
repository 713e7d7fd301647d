#include "base/system_message.hpp"

#include <vector>

#include "base/unicode.hpp"

namespace velk_update {

using unicode::append_utf8;
using unicode::is_white_space;

std::optional<std::string> trimmed_utf8_from_utf16(std::u16string_view text) {
  if (const auto nul = text.find(u'\0'); nul != std::u16string_view::npos) {
    text = text.substr(0, nul);
  }
  std::vector<char32_t> points;
  points.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        return std::nullopt;
      }
      points.push_back(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                       (static_cast<char32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      points.push_back(unit);
    }
  }
  std::size_t begin = 0;
  std::size_t end = points.size();
  while (begin < end && is_white_space(points[begin])) ++begin;
  while (end > begin && is_white_space(points[end - 1])) --end;
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) append_utf8(out, points[i]);
  return out;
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
