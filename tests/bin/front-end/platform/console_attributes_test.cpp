#include "bin/front-end/platform/console_attributes.hpp"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/update-tool/log/log_line.hpp"

namespace update_tool {
namespace {

using velk_update::log::Level;

// Blue background, grey text: the background must survive every piece.
constexpr std::uint16_t kOriginal = 0x17;

std::vector<std::pair<std::uint16_t, std::string>> runs_of(const std::string& line) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  for (const AttributeRun& run : console_attribute_runs(line, kOriginal)) {
    out.emplace_back(run.attributes, std::string(run.text));
  }
  return out;
}

TEST(ConsoleAttributes, LogLinePiecesGetTheirColours) {
  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{9};
  std::string line;
  append_log_line(line, Level::Error, "update_tool", "boom", when, true);
  const std::vector<std::pair<std::uint16_t, std::string>> expected = {
      {0x18, "["},  // palette colour 8: dark grey, intensity without colour
      {0x17, "2024-05-01T09:00:00.000000Z "},
      {0x1C, "ERROR"},  // bold red
      {0x17, " update_tool"},
      {0x18, "]"},
      {0x17, " boom\n"},
  };
  EXPECT_EQ(runs_of(line), expected);

  const std::pair<Level, std::uint16_t> levels[] = {
      {Level::Warn, 0x16}, {Level::Info, 0x12}, {Level::Debug, 0x11}, {Level::Trace, 0x13}};
  for (const auto& [level, attributes] : levels) {
    line.clear();
    append_log_line(line, level, "", "x", when, true);
    const auto runs = runs_of(line);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[2].first, attributes) << runs[2].second;
  }
}

TEST(ConsoleAttributes, PlainTextAndUnknownOrCutSequences) {
  using Runs = std::vector<std::pair<std::uint16_t, std::string>>;
  EXPECT_EQ(runs_of("plain\n"), (Runs{{kOriginal, "plain\n"}}));
  EXPECT_EQ(runs_of(""), Runs{});
  // Underline and 256-colour indexes beyond the console's 16 change nothing.
  EXPECT_EQ(runs_of("\x1b[4ma\x1b[38;5;200mb"), (Runs{{kOriginal, "a"}, {kOriginal, "b"}}));
  EXPECT_EQ(runs_of("\x1b[31ma\x1b[38;5;12mb\x1b[0mc"),
            (Runs{{0x14, "a"}, {0x19, "b"}, {kOriginal, "c"}}));
  // A sequence without its end is text.
  EXPECT_EQ(runs_of("a\x1b[31"), (Runs{{kOriginal, "a\x1b[31"}}));
}

}  // namespace
}  // namespace update_tool
