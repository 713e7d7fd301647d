#include "base/display_width.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velk_update {
namespace {

// "ＡＢ" (fullwidth), "é" as e and a combining acute, "漢字", a flag-less
// emoji, and plain ASCII.
const std::string kFullwidthAB = "\xef\xbc\xa1\xef\xbc\xa2";
const std::string kDecomposedE = "e\xcc\x81";
const std::string kKanji = "\xe6\xbc\xa2\xe5\xad\x97";
const std::string kRocket = "\xf0\x9f\x9a\x80";

TEST(DisplayWidth, CountsColumnsNotCodePoints) {
  struct Case {
    std::string text;
    std::size_t columns;
  };
  const Case cases[] = {
      {"abc", 3},
      {kFullwidthAB, 4},
      {kDecomposedE, 1},
      {kKanji, 4},
      {kRocket, 2},
      {"a" + kKanji + "b", 6},
      {"", 0},
      // Hangul syllable, then a leading jamo with a medial one joined to it.
      {"\xea\xb0\x80", 2},
      {"\xe1\x84\x80\xe1\x85\xa1", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(display_width(c.text), c.columns) << c.text;
}

TEST(DisplayWidth, CutsWithoutSplittingOrStraddling) {
  // A wide character that would take the last column and one more is left
  // out whole; a combining mark stays with its letter.
  EXPECT_EQ(cut_to_width("a" + kFullwidthAB, 2), "a");
  EXPECT_EQ(cut_to_width("a" + kFullwidthAB, 3), "a\xef\xbc\xa1");
  EXPECT_EQ(cut_to_width(kDecomposedE + "x", 1), kDecomposedE);
  EXPECT_EQ(cut_to_width("abc", 0), "");
  EXPECT_EQ(cut_to_width("abc", 10), "abc");
  EXPECT_EQ(pad_to_width(kKanji, 6), kKanji + "  ");
  EXPECT_EQ(pad_to_width(kKanji, 3), kKanji);
}

}  // namespace
}  // namespace velk_update
