/*
 * Turns text into one record field in two passes: characters are made valid and escaped first,
 * then the result is quoted if needed. The formula test looks at the escaped text, so a leading
 * tab has already become a backslash.
 */
#include "bin/station-tool/record/csv_field.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/text_form.hpp"
#include "base/utf8.hpp"

namespace station_tool {

std::string csv_field(std::string_view text) {
  const std::string valid = velk_update::to_valid_utf8(text);
  std::string escaped;
  escaped.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const velk_update::CodePoint c = velk_update::decode_at(valid, pos);
    const bool starts_escape =
        c.value == U'\\' && std::string_view(valid).substr(pos + 1).starts_with("u{");
    if (!velk_update::is_printable(c.value) || starts_escape) {
      escaped += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c.value));
    } else {
      escaped.append(valid, pos, c.length);
    }
    pos += c.length;
  }
  const bool formula =
      !escaped.empty() && std::string_view("=+-@").find(escaped[0]) != std::string_view::npos;
  if (!formula && escaped.find_first_of(",\"") == std::string::npos) return escaped;
  // =1+1 becomes "'=1+1" and a"b becomes "a""b".
  std::string out = formula ? "\"'" : "\"";
  for (const char c : escaped) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace station_tool
