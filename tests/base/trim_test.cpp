#include "base/trim.hpp"

#include <string_view>

#include <gtest/gtest.h>

namespace {

using velk_update::trim_trailing_white_space;
using velk_update::trim_white_space;

TEST(Trim, RemovesUnicodeWhiteSpaceUpToTheFirstOtherCodePoint) {
  struct Case {
    std::string_view text;
    std::string_view both;
    std::string_view trailing;
  } cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {" a b \r\n", "a b", " a b"},
      // U+00A0, U+3000 and U+0085 are white space; U+00E9 and U+200B are not.
      {"\xc2\xa0x\xe3\x80\x80", "x", "\xc2\xa0x"},
      {"caf\xc3\xa9\xc2\x85", "caf\xc3\xa9", "caf\xc3\xa9"},
      {"\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b", "\xe2\x80\x8bx\xe2\x80\x8b"},
      // A bad byte is not white space, nor is a continuation byte on its own.
      {" \xff ", "\xff", " \xff"},
      {"x\xa0 ", "x\xa0", "x\xa0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.both) << c.text;
    EXPECT_EQ(trim_trailing_white_space(c.text), c.trailing) << c.text;
  }
}

}  // namespace
