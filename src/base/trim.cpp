/*
 * Narrows a view from both ends, one decoded code point at a time; the text is never copied, so
 * the result lives only as long as the caller's buffer.
 */
#include "base/trim.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velk_update {

using unicode::is_white_space;

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const CodePoint first = decode_at(text, 0);
    if (!first.valid || !is_white_space(first.value)) break;
    text.remove_prefix(first.length);
  }
  return trim_trailing_white_space(text);
}

std::string_view trim_trailing_white_space(std::string_view text) {
  while (!text.empty()) {
    // The last code point starts at most three continuation bytes back.
    std::size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    const CodePoint last = decode_at(text, start);
    // The sequence found must end exactly at the end of the text: for 20 80 the step back reaches
    // the space, whose length 1 is not 2, so the stray byte stops trimming.
    if (!last.valid || start + last.length != text.size() || !is_white_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace velk_update
