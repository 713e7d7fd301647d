#pragma once

// UTF-8 as the command line needs it: strict validation (no overlong forms,
// no surrogates, nothing above U+10FFFF) and a lossy decoding for showing and
// comparing words that may not be valid.

#include <cstddef>
#include <string>
#include <string_view>

namespace update_tool {

struct CodePoint {
  char32_t value;      // U+FFFD when not valid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// The code point starting at byte `pos` of `text` (pos < text.size()). An
// invalid sequence takes its longest valid-looking prefix, at least one byte.
CodePoint decode_at(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);

// Every code point of `text`, each invalid sequence as U+FFFD.
std::u32string decode_lossy(std::string_view text);

// `text` with each invalid sequence replaced by U+FFFD, safe to print.
std::string to_valid_utf8(std::string_view text);

}  // namespace update_tool
