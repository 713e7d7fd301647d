#include "base/text_form.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace velk_update {
namespace {

TEST(QuotedTextTest, EscapesAndNonPrintables) {
  using namespace std::string_view_literals;
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(back\slash)", R"("back\\slash")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {"line\nbreak", R"("line\nbreak")"},
      {"cr\rtab\t", R"("cr\rtab\t")"},
      {"nul\0end"sv, R"("nul\0end")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"next\xC2\x85line", R"("next\u{85}line")"},          // U+0085, a C1 control
      {"zero\xE2\x80\x8Bwidth", R"("zero\u{200b}width")"},  // U+200B
      // Text that reads as something else: a right-to-left override, a line
      // separator, a byte order mark, an Arabic number sign, a tag character,
      // private use beyond the first plane.
      {"a\u202Eb\u2028c\uFEFFd", R"("a\u{202e}b\u{2028}c\u{feff}d")"},
      {"\u0600\U000E0041\U000F0000", R"("\u{600}\u{e0041}\u{f0000}")"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC", "\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\""},
      {"\xF0\x9F\x94\x8C", "\"\xF0\x9F\x94\x8C\""},  // U+1F50C stays as is
      {"'single'", R"("'single'")"},
      {"cut\xE2\x82!", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD!\""},  // a U+FFFD for each bad byte
  };
  for (const auto& [text, form] : cases) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, form);
  }
}

}  // namespace
}  // namespace velk_update
