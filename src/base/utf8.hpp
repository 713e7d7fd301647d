#pragma once

// UTF-8 decoding for every text the program reads: strict validation (no
// overlong forms, no surrogates, nothing above U+10FFFF), a lossy decoding for
// showing and comparing words that may not be valid, and the step decoder the
// other text conversions build on.

#include <cstddef>
#include <string>
#include <string_view>

namespace velk_update {

struct CodePoint {
  char32_t value;      // U+FFFD when not valid
  std::size_t length;  // bytes taken, at least 1
  bool valid;
};

// How many bytes an invalid sequence takes, each taking one U+FFFD.
enum class InvalidStep {
  // Its longest prefix that could still have become valid, at least one byte:
  // what command-line words are shown with.
  maximal_part,
  // One byte, so every bad byte stays visible as its own U+FFFD.
  one_byte,
};

// The code point starting at byte `pos` of `text` (pos < text.size()).
CodePoint decode_at(std::string_view text, std::size_t pos,
                    InvalidStep step = InvalidStep::maximal_part);

bool is_valid_utf8(std::string_view text);

// Every code point of `text`, each invalid sequence as U+FFFD.
std::u32string decode_lossy(std::string_view text);

// `text` with each invalid sequence replaced by U+FFFD, safe to print.
std::string to_valid_utf8(std::string_view text);

}  // namespace velk_update
