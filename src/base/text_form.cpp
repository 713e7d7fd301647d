#include "base/text_form.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "base/unicode.hpp"
#include "base/utf8.hpp"

namespace velk_update {

using unicode::append_utf8;

bool is_printable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;  // C0, DEL, C1 controls
  switch (cp) {
    case 0x00AD:  // soft hyphen
    case 0x061C:
    case 0x180E:
    case 0x2028:  // line and paragraph separators
    case 0x2029:
    case 0xFEFF:  // byte order mark
      return false;
    default: break;
  }
  if (cp >= 0x200B && cp <= 0x200F) return false;  // zero-width and direction marks
  if (cp >= 0x202A && cp <= 0x202E) return false;  // bidi embedding controls
  if (cp >= 0x2060 && cp <= 0x206F) return false;  // invisible operators
  if (cp >= 0xFFF9 && cp <= 0xFFFB) return false;  // interlinear annotation
  if (cp >= 0x0600 && cp <= 0x0605) return false;  // other format characters
  if (cp == 0x06DD || cp == 0x070F || cp == 0x0890 || cp == 0x0891 || cp == 0x08E2) return false;
  if (cp == 0x110BD || cp == 0x110CD) return false;
  if (cp >= 0x13430 && cp <= 0x1343F) return false;
  if (cp >= 0x1BCA0 && cp <= 0x1BCA3) return false;
  if (cp >= 0x1D173 && cp <= 0x1D17A) return false;
  if (cp >= 0xE0000 && cp <= 0xE007F) return false;  // tags
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;    // private use
  if (cp >= 0xF0000) return false;                   // supplementary private use
  if ((cp & 0xFFFE) == 0xFFFE) return false;         // noncharacters U+xxFFFE/F
  return true;
}

void append_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Each bad byte gets its own U+FFFD, so a garbled text shows how much of
    // it was garbled.
    const CodePoint decoded = decode_at(text, i, InvalidStep::one_byte);
    const char32_t cp = decoded.value;
    i += decoded.length;
    switch (cp) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (is_printable(cp)) {
          append_utf8(out, cp);
        } else {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        }
    }
  }
  out.push_back('"');
}

}  // namespace velk_update
