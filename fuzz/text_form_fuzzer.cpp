// Quoting arbitrary bytes: the result is one double-quoted, valid UTF-8 text
// with no raw control character and no unescaped quote inside.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_form.hpp"

namespace {

// Aborts rather than returns, so the fuzzer records the input that broke a rule as a crash.
void require(bool condition) {
  if (!condition) std::abort();
}

// Walks sequence by sequence: the lead byte gives the length and each byte after it must have the
// form 10xxxxxx, so E2 82 AC passes as one step of three.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = b < 0x80             ? 1
                      : (b & 0xE0) == 0xC0 ? 2
                      : (b & 0xF0) == 0xE0 ? 3
                      : (b & 0xF8) == 0xF0 ? 4
                                           : 0;
    // Length 0 is a byte that cannot start a sequence; the bound keeps the reads at i + k inside
    // the text.
    if (len == 0 || i + len > text.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  velk_update::append_quoted(out, text);
  // A lone quote would pass as both front and back, hence the size check.
  require(out.size() >= 2 && out.front() == '"' && out.back() == '"');
  require(valid_utf8(out));
  bool escaped = false;
  for (std::size_t i = 1; i + 1 < out.size(); ++i) {
    const auto c = static_cast<unsigned char>(out[i]);
    require(c >= 0x20 && c != 0x7F);
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else {
      require(c != '"');
    }
  }
  // A backslash still pending here would escape the closing quote.
  require(!escaped);
  // Printable ASCII other than the two escaped characters passes unchanged.
  bool plain = true;
  // Bytes from 0x80 up fail one bound or the other whether char is signed or not; empty input
  // counts as plain and must give two quotes.
  for (char c : text) plain = plain && c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  if (plain) require(out == "\"" + std::string(text) + "\"");
  return 0;
}
