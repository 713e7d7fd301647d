/*
 * Checks how the UTF-16 text of a system error becomes a UTF-8 description, and what stands in for
 * it when there is no usable text. Good text is returned without its code; the fallbacks name the
 * code in decimal along with the reason.
 */
#include "base/system_message.hpp"

#include <string>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

TEST(SystemMessageTest, TextIsCutAtNulTrimmedAndConvertedToUtf8) {
  struct Case {
    const char* name;
    std::u16string text;
    std::string description;
  };
  // The explicit length in the NUL row keeps "junk" in the string; built from the pointer alone,
  // it would end at the NUL and test nothing.
  const Case cases[] = {
      {"system message", u"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified."},
      {"text after NUL", std::u16string(u"Access is denied.\r\n\0junk", 25), "Access is denied."},
      // No-break space, ideographic space and line separator are white space too.
      {"unicode white space", u"\u00A0\u3000 Fehler \u2028", "Fehler"},
      {"inner breaks kept", u"line one\r\nline two\r\n", "line one\r\nline two"},
      {"non-ASCII", u"Zugriff verweigert: \u00E4\u4E2D\U0001F600",
       "Zugriff verweigert: \xC3\xA4\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"only white space", u" \r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe_system_message(2, c.text), c.description);
  }
}

TEST(SystemMessageTest, LoneSurrogatesAreInvalidUtf16) {
  // A high surrogate at the end, a low one at the start, and a high one followed by an ordinary
  // character.
  for (const std::u16string& text :
       {std::u16string{u'a', u'b', char16_t(0xD800)}, std::u16string{char16_t(0xDC00), u'a', u'b'},
        std::u16string{char16_t(0xD83D), u'x'}}) {
    EXPECT_EQ(trimmed_utf8_from_utf16(text), std::nullopt);
    EXPECT_EQ(describe_system_message(1167, text),
              "OS Error 1167 (FormatMessageW() returned invalid UTF-16)");
  }
  // A surrogate after the NUL is never looked at.
  EXPECT_EQ(trimmed_utf8_from_utf16(std::u16string(u"ok\0", 3) + char16_t(0xD800)), "ok");
}

TEST(SystemMessageTest, FailedLookupNamesBothCodes) {
  // The largest 32-bit code must print unsigned; as a signed number it would read -1.
  EXPECT_EQ(describe_failed_lookup(4294967295u, 317),
            "OS Error 4294967295 (FormatMessageW() returned error 317)");
}

}  // namespace
}  // namespace velk_update
