/*
 * Checks when log lines are coloured and what text reaches the log's sink. The LogStyle tests call
 * the parsing and decision functions directly, with literal inputs. The later ones build a whole
 * output from a made-up environment and facts about standard error, send records through it and
 * compare the captured writes. Apart from one test that supplies two sinks of its own, they do so
 * through capture_log, whose record() applies the level checks before writing.
 */
#include "bin/update-tool/log/log_output.hpp"

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bin/update-tool/log/log_line.hpp"
#include "bin/update-tool/log/log_style.hpp"
#include "bin/update-tool/log/log_test_support.hpp"

namespace update_tool {
namespace {

using testing_support::capture_log;
using testing_support::Environment;
using velk_update::log::Level;

// Has no capture group of its own, so a test that needs the time back adds the parentheses around
// it.
const std::string kStamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)";

TEST(LogStyle, OnlyExactLowerCaseWordsCount) {
  EXPECT_EQ(parse_log_style(std::nullopt), LogStyle::Auto);
  EXPECT_EQ(parse_log_style("auto"), LogStyle::Auto);
  EXPECT_EQ(parse_log_style("always"), LogStyle::Always);
  EXPECT_EQ(parse_log_style("never"), LogStyle::Never);
  // Near misses in case, spacing or wording fall back to Auto, just as an unset variable does.
  for (const char* other : {"Always", "NEVER", "", "always ", "yes", "1"}) {
    EXPECT_EQ(parse_log_style(other), LogStyle::Auto) << other;
  }
}

TEST(LogStyle, ColourDecision) {
  const std::optional<std::string_view> unset;
  const struct {
    LogStyle style;
    // The rows fill this by position: standard error is a terminal, the console accepts control
    // sequences, the TERM value, NO_COLOR is present.
    ColourFacts facts;
    LineColour expected;
  } cases[] = {
      {LogStyle::Never, {true, true, "xterm", false}, LineColour::Plain},
      {LogStyle::Always, {false, true, "dumb", true}, LineColour::Ansi},
      {LogStyle::Auto, {true, true, unset, false}, LineColour::Ansi},
      {LogStyle::Auto, {true, true, "xterm", false}, LineColour::Ansi},
      {LogStyle::Auto, {true, true, "", false}, LineColour::Ansi},
      {LogStyle::Auto, {false, true, "xterm", false}, LineColour::Plain},
      {LogStyle::Auto, {true, true, "dumb", false}, LineColour::Plain},
      {LogStyle::Auto, {true, true, "Dumb", false}, LineColour::Ansi},
      {LogStyle::Auto, {true, true, "xterm", true}, LineColour::Plain},
      // A console that refuses control sequences.
      {LogStyle::Always, {true, false, "xterm", false}, LineColour::ConsoleAttributes},
      {LogStyle::Auto, {true, false, unset, false}, LineColour::ConsoleAttributes},
      {LogStyle::Auto, {true, false, "cygwin", false}, LineColour::ConsoleAttributes},
      {LogStyle::Auto, {true, false, "xterm-256color", false}, LineColour::Ansi},
  };
  int row = 0;
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the printed row
    // counts from 0.
    EXPECT_EQ(decide_line_colour(c.style, c.facts), c.expected) << "row " << row;
    ++row;
  }
}

struct ColourCase {
  const char* name;
  Environment env;  // besides LOG=info
  bool stderr_terminal;
  bool console_accepts_ansi;
  bool coloured;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ColourCase.
void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << c.name;
}

class ColourFromEnvironment : public testing::TestWithParam<ColourCase> {};

TEST_P(ColourFromEnvironment, LineIsColouredOrPlain) {
  const ColourCase& c = GetParam();
  Environment env = c.env;
  // Without this the default filter would drop the Info record and nothing would be written.
  env["LOG"] = "info";
  int requests = 0;
  // The answer is a callback, which lets the test count how often the console is asked. It
  // captures locals by reference, and these outlive the log.
  StderrFacts facts{c.stderr_terminal, [&] {
                      ++requests;
                      return c.console_accepts_ansi;
                    }};
  auto log = capture_log(env, facts);
  log->record(Level::Info, "velk_update", "Writing update");

  // ASSERT stops the test here, since writes[0] below must not be read from an empty vector.
  ASSERT_EQ(log->writes.size(), 1u);
  // Both forms are regular expressions, hence the escaped brackets. INFO is padded to the five
  // characters of ERROR. In the coloured form the sequences wrap the brackets and the level, while
  // the message stays plain.
  const std::string expected =
      c.coloured ? "\x1b\\[0m\x1b\\[38;5;8m\\[\x1b\\[0m" + kStamp +
                       " \x1b\\[0m\x1b\\[32mINFO \x1b\\[0m velk_update\x1b\\[0m\x1b\\[38;5;8m\\]"
                       "\x1b\\[0m Writing update\n"
                 : "\\[" + kStamp + " INFO  velk_update\\] Writing update\n";
  EXPECT_TRUE(std::regex_match(log->writes[0], std::regex(expected)))
      << testing::PrintToString(log->writes[0]);
  // The console is asked once at installation, whatever the decision.
  EXPECT_EQ(requests, 1);
}

// The last argument turns each case's name into part of the test name, so names must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Styles, ColourFromEnvironment,
    testing::Values(
        ColourCase{"always_into_a_file", {{"VELK_LOG_STYLE", "always"}}, false, true, true},
        ColourCase{"never_on_a_terminal", {{"VELK_LOG_STYLE", "never"}}, true, true, false},
        ColourCase{"auto_into_a_file", {}, false, true, false},
        ColourCase{"auto_on_a_terminal", {{"VELK_LOG_STYLE", "auto"}}, true, true, true},
        ColourCase{"auto_term_dumb", {{"TERM", "dumb"}}, true, true, false},
        ColourCase{"auto_term_xterm", {{"TERM", "xterm"}}, true, true, true},
        ColourCase{"auto_no_color_empty", {{"NO_COLOR", ""}}, true, true, false},
        ColourCase{
            "capital_always_is_auto_in_a_file", {{"VELK_LOG_STYLE", "Always"}}, false, true, false},
        ColourCase{"capital_always_is_auto_on_a_terminal",
                   {{"VELK_LOG_STYLE", "Always"}},
                   true,
                   true,
                   true},
        // Without an attribute sink such a console gets plain lines.
        ColourCase{"console_refuses_sequences", {{"VELK_LOG_STYLE", "always"}}, true, false, false},
        ColourCase{"console_refuses_but_term_names_an_emulator",
                   {{"TERM", "xterm-256color"}},
                   true,
                   false,
                   true}),
    [](const testing::TestParamInfo<ColourCase>& info) { return std::string(info.param.name); });

// With a second sink, the ConsoleAttributes decision sends the line there, still carrying its
// escape sequences, and the ordinary sink gets nothing. capture_log passes one sink only, which is
// why the similar case in the table above expects a plain line.
TEST(LogOutput, ConsoleThatRefusesSequencesGetsColouredLinesThroughTheAttributeSink) {
  std::vector<std::string> plain;
  std::vector<std::string> attributed;
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "LOG") return "info";
    // The value matters: with xterm-256color the decision would be Ansi despite the console's
    // refusal.
    if (std::string_view(name) == "TERM") return "cygwin";
    return std::nullopt;
  };
  const StderrFacts facts{true, [] { return false; }};
  LogOutputSetup setup = make_log_output(
      env, facts, [&](std::string_view text) { plain.emplace_back(text); },
      [&](std::string_view text) { attributed.emplace_back(text); });
  // Goes straight to the logger, without the max_level and enabled checks that CapturedLog::record
  // makes first.
  setup.logger->write(Level::Info, "velk_update", "Writing update");
  EXPECT_TRUE(plain.empty());
  ASSERT_EQ(attributed.size(), 1u);
  EXPECT_THAT(attributed[0], testing::StartsWith("\x1b[0m\x1b[38;5;8m[\x1b[0m"));
  EXPECT_THAT(attributed[0], testing::HasSubstr("\x1b[0m\x1b[32mINFO \x1b[0m velk_update"));
}

TEST(LogOutput, DefaultFilterWritesTheErrorRecordAsOneIndentedLine) {
  // An empty environment leaves LOG unset, so the default filter applies.
  auto log = capture_log({});
  std::string before;
  // Times taken before and after the records bracket the logged one, so the test needs no fixed
  // clock.
  append_log_time(before, std::chrono::system_clock::now());
  // Sent only to be dropped: the single write expected below must be the error.
  log->record(Level::Info, "update_tool", "Reading binary");
  log->record(Level::Error, "update_tool",
              "Error during update process:\nTransportError(IoError(Os { code: 2, kind: NotFound, "
              "message: \"No such file or directory\" }))");
  std::string after;
  append_log_time(after, std::chrono::system_clock::now());

  // Each line reaches the sink in one piece.
  ASSERT_EQ(log->writes.size(), 1u);
  // A reference to the stored string, because the smatch keeps iterators into it and is read after
  // the match.
  const std::string& written = log->writes[0];
  std::smatch match;
  ASSERT_TRUE(std::regex_match(
      written, match,
      std::regex("\\[(" + kStamp +
                 ") ERROR update_tool\\] Error during update process:\n"
                 "    TransportError\\(IoError\\(Os \\{ code: 2, kind: NotFound, message: \"No "
                 "such file or directory\" \\}\\)\\)\n")))
      << testing::PrintToString(written);
  // The fixed-width form sorts like the times it names.
  EXPECT_LE(before, match[1].str());
  // Both bounds are inclusive, as two clock readings may fall in the same microsecond.
  EXPECT_LE(match[1].str(), after);
}

TEST(LogOutput, WarningsGoOutAtInstallationBeforeAnyLine) {
  // Each variable holds one faulty specification. Both are reported, VELK_LOG first, in a single
  // write.
  auto log = capture_log({{"VELK_LOG", "velk_update=chatty"}, {"LOG", "info/a/b"}});
  // Nothing has been recorded yet, so this write can only come from building the output.
  ASSERT_EQ(log->writes.size(), 1u);
  EXPECT_EQ(log->writes[0],
            "warning: invalid logging spec 'chatty', ignoring it\n"
            "warning: invalid logging spec 'info/a/b', ignoring it (too many '/'s)\n");
  // The faulty specifications do not silence the log: an error still passes, and the count of two
  // shows that the warnings are not repeated.
  log->record(Level::Error, "update_tool", "boom");
  ASSERT_EQ(log->writes.size(), 2u);
  EXPECT_THAT(log->writes[1], testing::EndsWith(" ERROR update_tool] boom\n"));
}

}  // namespace
}  // namespace update_tool
