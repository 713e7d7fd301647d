/*
 * Checks the conversions between UTF-16 and UTF-8. Any UTF-16, even with lone surrogates, must
 * survive the trip through UTF-8 unchanged, while malformed UTF-8 is replaced and so cannot be
 * restored.
 */
#include "base/utf16.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using velk_update::utf16_from_utf8;
using velk_update::utf8_from_utf16;

TEST(Utf16, TextRoundTripsThroughUtf8) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"COM3", "COM3"},
      {u"C:\\Users\\Jos\u00e9\\\u0444w.bin", "C:\\Users\\Jos\xc3\xa9\\\xd1\x84w.bin"},
      {u"\u20ac\U0001F600", "\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Not valid UTF-16: each lone surrogate keeps its own three-byte form.
      {u"a\xd800", "a\xed\xa0\x80"},
      {std::u16string{0xdc00, 0xd800}, "\xed\xb0\x80\xed\xa0\x80"},
      {std::u16string{u'x', 0xdbff, u'y'}, "x\xed\xaf\xbfy"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_from_utf16(c.utf16), c.utf8) << c.utf8;
    // The way back must accept the three-byte surrogate forms: ED A0 80 gives D800 again, not
    // U+FFFD.
    EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16) << c.utf8;
  }
}

TEST(Utf16, MalformedUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"\xff", u"\ufffd"},
      {"a\xc3", u"a\ufffd"},                              // cut short
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // above U+10FFFF
      {"\xe2\x82x", u"\ufffd\ufffdx"},                    // a continuation byte missing
  };
  // One direction only, since U+FFFD would encode as EF BF BD. Each bad byte counts by itself: E2
  // 82 before an x gives two replacements.
  for (const auto& c : cases) EXPECT_EQ(utf16_from_utf8(c.utf8), c.utf16);
}

}  // namespace
