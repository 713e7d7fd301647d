// The log filter's message pattern is RE2's syntax in every build, Linux and
// Windows alike. The table pins that dialect down, above all where the other
// common one (ECMAScript, as in std::regex) reads the same pattern another way:
// a pattern that works in one build must work the same in the other.
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bin/update-tool/log/message_pattern.hpp"

namespace update_tool {
namespace {

struct PatternCase {
  const char* name;
  std::string pattern;
  bool accepted;
  // Messages and whether the pattern matches them (accepted patterns only).
  std::vector<std::pair<std::string, bool>> messages;
};

// ctest lists a case by its pattern rather than by its bytes.
void PrintTo(const PatternCase& c, std::ostream* os) {
  *os << '"' << c.pattern << '"';
}

class MessagePatternDialect : public testing::TestWithParam<PatternCase> {};

TEST_P(MessagePatternDialect, AcceptsRefusesAndMatches) {
  const PatternCase& c = GetParam();
  auto compiled = MessagePattern::compile(c.pattern);
  ASSERT_EQ(compiled.has_value(), c.accepted)
      << (compiled ? std::string("accepted") : "refused: " + compiled.error());
  if (!compiled) {
    EXPECT_FALSE(compiled.error().empty()) << "a refusal names its reason";
    return;
  }
  for (const auto& [message, expected] : c.messages) {
    EXPECT_EQ(compiled->matches(message), expected) << "message: " << message;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MessagePatternDialect,
    testing::Values(
        // Read alike by both dialects.
        PatternCase{"word_anywhere_and_case_sensitive",
                    "Writing",
                    true,
                    {{"Writing update", true}, {"Not Writing", true}, {"writing", false}}},
        PatternCase{"anchors_classes_alternatives",
                    "^(Erasing|Writing) [a-z]+$",
                    true,
                    {{"Erasing update region", false},
                     {"Writing update", true},
                     {"Now Writing update", false}}},
        PatternCase{"empty_matches_everything", "", true, {{"", true}, {"Writing", true}}},
        PatternCase{"posix_class_and_counted_repetition",
                    "^[[:digit:]]{2,3} bytes",
                    true,
                    {{"32 bytes", true}, {"7 bytes", false}}},
        PatternCase{"digit_is_ascii_only",
                    R"(\d)",
                    true,
                    {{"7", true}, {"\u0663", false}, {"\uff17", false}}},
        PatternCase{"word_character_is_ascii_only", R"(^\w$)", true, {{"a", true}, {"é", false}}},
        PatternCase{
            "word_boundary", R"(\bupdate\b)", true, {{"an update", true}, {"updates", false}}},

        // RE2 only: ECMAScript refuses these or takes them literally.
        PatternCase{"inline_case_insensitive_flag",
                    "(?i)writing",
                    true,
                    {{"Writing", true}, {"WRITING", true}}},
        PatternCase{"case_folding_beyond_ascii", "(?i)é", true, {{"É", true}, {"e", false}}},
        PatternCase{"unicode_classes", R"(\p{Greek})", true, {{"λ", true}, {"l", false}}},
        PatternCase{"dot_is_one_code_point_not_one_byte",
                    "^.$",
                    true,
                    {{"é", true}, {"☺", true}, {"ab", false}}},
        PatternCase{"hex_code_point_escape", R"(\x{263A})", true, {{"☺", true}, {":)", false}}},
        PatternCase{
            "python_named_group", "(?P<verb>Writing) update", true, {{"Writing update", true}}},
        PatternCase{"quoted_literal_text", R"(\Qa.b\E)", true, {{"a.b", true}, {"axb", false}}},
        PatternCase{"open_brace_is_literal", "a{,3}", true, {{"a{,3}", true}, {"aaa", false}}},
        PatternCase{"end_of_text_lower_z", R"(region\z)", true, {{"Erasing update region", true}}},

        // ECMAScript only: RE2 refuses them.
        PatternCase{"lookahead", "Writing(?= update)", false, {}},
        PatternCase{"negative_lookahead", "Writing(?!x)", false, {}},
        PatternCase{"lookbehind", "(?<=Writing )update", false, {}},
        PatternCase{"backreference", R"((a)\1)", false, {}},
        PatternCase{"end_of_text_upper_z", R"(region\Z)", false, {}},
        PatternCase{"repetition_above_1000", "a{1001}", false, {}},

        // Refused by both.
        PatternCase{"unclosed_group", "(Writing", false, {}},
        PatternCase{"unclosed_class", "[a-", false, {}},
        PatternCase{"repetition_of_nothing", "*Writing", false, {}},
        PatternCase{"double_repetition", "a**", false, {}},
        PatternCase{"reversed_range", "a{3,1}", false, {}},
        PatternCase{"not_utf8", "\xff", false, {}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace update_tool
