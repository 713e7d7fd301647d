/*
 * Decodes UTF-8 strictly, one sequence at a time, and builds validation and lossy conversion on
 * that single step. Callers walk a text by adding each returned length to their position; the
 * length is at least 1 even for bad input, so the walk always ends.
 */
#include "base/utf8.hpp"

#include "base/unicode.hpp"

namespace velk_update {

using unicode::append_utf8;
using unicode::kReplacement;

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// An invalid sequence takes its longest valid-looking prefix here.
CodePoint decode_maximal(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  // The second byte's range depends on the lead byte; it is what rules out
  // overlong forms, surrogates and values beyond U+10FFFF.
  unsigned char low = 0x80;
  // E0 needs a second byte from A0 and F0 one from 90, or a shorter form would do; ED stops at 9F,
  // before U+D800, and F4 at 8F, which ends at U+10FFFF.
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    value = lead & 0x1F;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 80 to BF, the always overlong C0 and C1, and F5 upwards cannot start a
    // sequence.
    return {kReplacement, 1, false};
  }

  for (std::size_t i = 1; i < length; ++i) {
    // A sequence cut off by the end of the text takes just the bytes present, so the position
    // never passes the end.
    if (pos + i >= text.size()) return {kReplacement, i, false};
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    const bool fits = i == 1 ? in_range(byte, low, high) : in_range(byte, 0x80, 0xBF);
    // The byte that does not fit is left for the next call: E2 82 41 takes two bytes, and 41 is
    // then read as a letter.
    if (!fits) return {kReplacement, i, false};
    // E2 82 AC builds 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, length, true};
}

}  // namespace

CodePoint decode_at(std::string_view text, std::size_t pos, InvalidStep step) {
  const CodePoint cp = decode_maximal(text, pos);
  // Only the length changes: E2 82 41 now yields two U+FFFD before the letter instead of one.
  if (!cp.valid && step == InvalidStep::one_byte) return {kReplacement, 1, false};
  return cp;
}

namespace {

// Calls visit(code point, its byte position) for each code point of `text`.
template <typename Visit>
void for_each_code_point(std::string_view text, Visit visit) {
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_at(text, pos);
    visit(cp, pos);
    pos += cp.length;
  }
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const CodePoint cp = decode_at(text, pos);
    if (!cp.valid) return false;
    pos += cp.length;
  }
  return true;
}

std::u32string decode_lossy(std::string_view text) {
  std::u32string out;
  for_each_code_point(text, [&](const CodePoint& cp, std::size_t) { out += cp.value; });
  return out;
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  for_each_code_point(text, [&](const CodePoint& cp, std::size_t pos) {
    if (cp.valid) {
      out += text.substr(pos, cp.length);
    } else {
      append_utf8(out, kReplacement);
    }
  });
  return out;
}

}  // namespace velk_update
