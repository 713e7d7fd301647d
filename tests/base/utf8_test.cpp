#include "base/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace {

using velk_update::decode_at;
using velk_update::InvalidStep;
using velk_update::is_valid_utf8;
using velk_update::to_valid_utf8;

// How many bytes each step takes, for the two ways of stepping over bad bytes.
std::string steps(const std::string& text, InvalidStep step) {
  std::string out;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto cp = decode_at(text, pos, step);
    out += cp.valid ? std::to_string(cp.length) : "!" + std::to_string(cp.length);
    pos += cp.length;
  }
  return out;
}

TEST(Utf8, InvalidSequencesStepByMaximalPartOrByByte) {
  struct Case {
    std::string text;
    std::string maximal;
    std::string one_byte;
  } cases[] = {
      {"a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "1234", "1234"},
      {"\xe2\x82x", "!21", "!1!11"},                 // a continuation byte missing
      {"\xf0\x9f\x98", "!3", "!1!1!1"},              // cut short
      {"\xc0\xaf", "!1!1", "!1!1"},                  // overlong
      {"\xed\xa0\x80", "!1!1!1", "!1!1!1"},          // a surrogate
      {"\xf4\x90\x80\x80", "!1!1!1!1", "!1!1!1!1"},  // above U+10FFFF
      {"\xe0\x9f\xbf", "!1!1!1", "!1!1!1"},          // overlong three-byte form
  };
  for (const auto& c : cases) {
    EXPECT_EQ(steps(c.text, InvalidStep::maximal_part), c.maximal) << c.text;
    EXPECT_EQ(steps(c.text, InvalidStep::one_byte), c.one_byte) << c.text;
    EXPECT_EQ(is_valid_utf8(c.text), c.maximal.find('!') == std::string::npos) << c.text;
  }
  EXPECT_EQ(to_valid_utf8("a\xe2\x82z"), "a\xef\xbf\xbdz");
}

}  // namespace
