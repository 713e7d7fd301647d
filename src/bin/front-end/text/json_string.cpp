#include "bin/front-end/text/json_string.hpp"

#include <cstdio>

#include "base/utf8.hpp"

namespace front_end {

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  const std::string valid = velk_update::to_valid_utf8(text);
  std::size_t at = 0;
  while (at < valid.size()) {
    const velk_update::CodePoint c = velk_update::decode_at(valid, at);
    const char32_t value = c.value;
    if (value == '"') {
      out += "\\\"";
    } else if (value == '\\') {
      out += "\\\\";
    } else if (value == '\n') {
      out += "\\n";
    } else if (value == '\r') {
      out += "\\r";
    } else if (value == '\t') {
      out += "\\t";
    } else if (value < 0x20 || (value >= 0x7F && value < 0xA0)) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(value));
      out += escape;
    } else {
      out.append(valid, at, c.length);
    }
    at += c.length;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace front_end
