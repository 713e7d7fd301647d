// JSON strings as velk-ports and velk-station write them: every control
// character escaped (C0, DEL and C1) and every invisible one the screen shows
// as '?', bytes that are not UTF-8 replaced, the rest as it is.
#include "bin/front-end/text/json_string.hpp"

#include <gtest/gtest.h>

#include <string>

namespace front_end {
namespace {

TEST(JsonString, ControlCharactersEscapedTheRestKept) {
  struct Case {
    std::string text;
    std::string json;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"/dev/ttyACM0", "\"/dev/ttyACM0\""},
      {"q\"\\\n\r\t", "\"q\\\"\\\\\\n\\r\\t\""},
      {"\x01\x1b]0;x\a\x1f", "\"\\u0001\\u001b]0;x\\u0007\\u001f\""},
      // DEL and the C1 controls (U+0085 next line, U+009B the one-byte CSI)
      // are controls too; U+00A0 and above are text.
      {"\x7f\xc2\x80\xc2\x85\xc2\x9b\xc2\x9f\xc2\xa0",
       "\"\\u007f\\u0080\\u0085\\u009b\\u009f\xc2\xa0\""},
      // U+202E (right-to-left override) would turn the rest of a terminal's
      // line around, U+200B (zero width space) and U+FEFF hide; U+00E9 and
      // the plug U+1F50C above U+FFFF are text.
      {"\xe2\x80\xae\xe2\x80\x8b\xef\xbb\xbf\xc3\xa9\xf0\x9f\x94\x8c",
       "\"\\u202e\\u200b\\ufeff\xc3\xa9\xf0\x9f\x94\x8c\""},
      // Above U+FFFF JSON escapes as UTF-16 does: a tag character (U+E0041)
      // and the last private-use one (U+10FFFD) as surrogate pairs.
      {"\xf3\xa0\x81\x81\xf4\x8f\xbf\xbd", "\"\\udb40\\udc41\\udbff\\udffd\""},
      // Not UTF-8: a lone continuation byte, a cut sequence, an overlong '/'.
      {"a\x80"
       "b\xe2\x80"
       "c\xc0\xaf",
       "\"a\xef\xbf\xbd"
       "b\xef\xbf\xbd"
       "c\xef\xbf\xbd\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(json_string(c.text), c.json) << c.text;
    std::string out = "[";
    append_json_string(out, c.text);
    EXPECT_EQ(out, "[" + c.json) << c.text;
  }
}

}  // namespace
}  // namespace front_end
