/*
 * Decodes the text one code point at a time and copies those that are printable, so a refused
 * character of several bytes becomes a single '?'.
 */
#include "bin/station-tool/screen/shown_text.hpp"

#include "base/text_form.hpp"
#include "base/utf8.hpp"

namespace station_tool {

std::string printable(std::string_view text) {
  const std::string valid = velk_update::to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t pos = 0; pos < valid.size();) {
    const velk_update::CodePoint c = velk_update::decode_at(valid, pos);
    if (velk_update::is_printable(c.value)) {
      out.append(valid, pos, c.length);
    } else {
      out += '?';
    }
    pos += c.length;
  }
  return out;
}

}  // namespace station_tool
