/*
 * Turns arbitrary bytes into a quoted JSON string. The input is first made valid UTF-8, then
 * walked one code point at a time, and each is copied, shortened or escaped. The appending
 * function does the work; the other only gives it a fresh buffer.
 */
#include "bin/front-end/text/json_string.hpp"

#include "base/text_form.hpp"
#include "base/utf8.hpp"

namespace front_end {
namespace {

// One UTF-16 unit as \uXXXX, lower-case as JSON has always been written here.
void append_escape(std::string& out, char32_t unit) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

}  // namespace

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
    } else if (velk_update::is_printable(value)) {
      out.append(valid, at, c.length);
    } else if (value > 0xFFFF) {
      // JSON's \u takes 16 bits: a surrogate pair, as in UTF-16.
      const char32_t rest = value - 0x10000;
      append_escape(out, 0xD800 + (rest >> 10));
      append_escape(out, 0xDC00 + (rest & 0x3FF));
    } else {
      append_escape(out, value);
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
