/*
 * Converts between UTF-16 and UTF-8 while letting lone surrogates through in both directions.
 * Going out, paired units are joined and a lone unit is encoded like any other value; coming back,
 * the strict decoder refuses those three bytes, so they are recognised separately before anything
 * is replaced.
 */
#include "base/utf16.hpp"

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velk_update {
namespace {

bool is_high_surrogate(char32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// A surrogate's own three-byte form at `pos` (the WTF-8 rule), which strict
// UTF-8 refuses; zero when there is none.
char32_t surrogate_at(std::string_view text, std::size_t pos) {
  if (pos + 3 > text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[pos]);
  const auto second = static_cast<unsigned char>(text[pos + 1]);
  const auto third = static_cast<unsigned char>(text[pos + 2]);
  // Second bytes A0 to BF after ED are exactly the surrogates: ED A0 80 gives 0xD000 | 0x800 | 0 =
  // 0xD800.
  if (lead != 0xED || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
  return 0xD000 | ((second & 0x3F) << 6) | (third & 0x3F);
}

}  // namespace

std::string utf8_from_utf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = text[i];
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      unicode::append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      unicode::append_utf8(out, unit);  // a lone surrogate takes its three-byte form
    }
  }
  return out;
}

std::u16string utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    CodePoint cp = decode_at(text, pos, InvalidStep::one_byte);
    // Zero can mean "none" since surrogates start at 0xD800. Without this step the three bytes
    // would come out as three U+FFFD.
    if (const char32_t surrogate = cp.valid ? 0 : surrogate_at(text, pos)) {
      cp = {surrogate, 3, true};
    }
    pos += cp.length;
    if (!cp.valid) {
      out.push_back(static_cast<char16_t>(unicode::kReplacement));
    } else if (cp.value >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp.value - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp.value - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp.value));
    }
  }
  return out;
}

}  // namespace velk_update
