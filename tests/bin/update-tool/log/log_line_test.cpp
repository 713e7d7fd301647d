/*
 * Checks the text of a log line: the UTC timestamp, the padded level, the target, the indented
 * message and the colour sequences. Small helpers fix the time so that expected lines can be given
 * as whole strings. The last test joins two parts, passing a coloured line through
 * console_attribute_runs to see which attribute each piece gets on a Windows console.
 */
#include "bin/update-tool/log/log_line.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bin/front-end/platform/console_attributes.hpp"

namespace update_tool {
namespace {

using namespace std::chrono;
using velk_update::log::Level;

// The clock's tick differs between standard libraries, so nanoseconds may not convert implicitly
// and both parts are cast. The cast cuts off what the tick cannot hold: with 100 ns ticks
// 345678999ns becomes 345678900ns, still the same microsecond.
system_clock::time_point at(sys_days day, nanoseconds since_midnight) {
  return system_clock::time_point(duration_cast<system_clock::duration>(day.time_since_epoch()) +
                                  duration_cast<system_clock::duration>(since_midnight));
}

const system_clock::time_point kExampleTime = at(2024y / May / 1, 9h + 30min + 12s + 345678us);

std::string time_text(system_clock::time_point when) {
  // The prefix shows that append_log_time adds to the string instead of replacing it.
  std::string out = "keep:";
  append_log_time(out, when);
  return out;
}

TEST(LogTime, Rfc3339InUtcWithTruncatedMicroseconds) {
  EXPECT_EQ(time_text(kExampleTime), "keep:2024-05-01T09:30:12.345678Z");
  // Cut, not rounded: 345678.999 microseconds print as 345678.
  EXPECT_EQ(time_text(at(2024y / May / 1, 9h + 30min + 12s + 345678999ns)),
            "keep:2024-05-01T09:30:12.345678Z");
  EXPECT_EQ(time_text(system_clock::time_point{}), "keep:1970-01-01T00:00:00.000000Z");
  EXPECT_EQ(time_text(at(2024y / February / 29, 23h + 59min + 59s + 999999us)),
            "keep:2024-02-29T23:59:59.999999Z");
  // Zero padding: 42 microseconds fill six digits as 000042.
  EXPECT_EQ(time_text(at(2026y / December / 31, 7h + 5min + 3s + 42us)),
            "keep:2026-12-31T07:05:03.000042Z");
  // Before the epoch the time has to be rounded down to a whole second: -1 us is second -1 plus
  // 999999 us. Rounding towards zero would leave a negative fraction.
  EXPECT_EQ(time_text(system_clock::time_point{} - 1us), "keep:1969-12-31T23:59:59.999999Z");
}

std::string line(Level level, std::string_view target, std::string_view message, bool colour) {
  std::string out;
  append_log_line(out, level, target, message, kExampleTime, colour);
  return out;
}

TEST(LogLine, PlainLinesPadTheLevelToFive) {
  EXPECT_EQ(line(Level::Info, "velk_update", "Erasing update region", false),
            "[2024-05-01T09:30:12.345678Z INFO  velk_update] Erasing update region\n");
  EXPECT_EQ(line(Level::Warn, "update_tool", "w", false),
            "[2024-05-01T09:30:12.345678Z WARN  update_tool] w\n");
  EXPECT_EQ(line(Level::Error, "update_tool", "e", false),
            "[2024-05-01T09:30:12.345678Z ERROR update_tool] e\n");
  EXPECT_EQ(line(Level::Debug, "velk_update::byte_mode", "Reading response to command", false),
            "[2024-05-01T09:30:12.345678Z DEBUG velk_update::byte_mode] Reading response to "
            "command\n");
  // Without a target the space in front of it goes too, and TRACE needs no padding, so ']' follows
  // at once.
  EXPECT_EQ(line(Level::Trace, "", "no target", false),
            "[2024-05-01T09:30:12.345678Z TRACE] no target\n");
  // The space after ']' stays even when the message is empty.
  EXPECT_EQ(line(Level::Info, "t", "", false), "[2024-05-01T09:30:12.345678Z INFO  t] \n");
}

TEST(LogLine, ContinuationLinesAreIndentedByFour) {
  EXPECT_EQ(line(Level::Error, "update_tool", "first\nsecond\nthird", false),
            "[2024-05-01T09:30:12.345678Z ERROR update_tool] first\n"
            "    second\n"
            "    third\n");
  // Four spaces follow each newline of the message, the last one included, and then the line's own
  // newline is added. A message ending in a newline thus leaves a line of four spaces.
  EXPECT_EQ(line(Level::Info, "t", "\n\nend\n", false),
            "[2024-05-01T09:30:12.345678Z INFO  t] \n    \n    end\n    \n");
  // Lines are split at '\n' alone; the '\r' stays where it was.
  EXPECT_EQ(line(Level::Info, "t", "cr\r\nlf", false),
            "[2024-05-01T09:30:12.345678Z INFO  t] cr\r\n    lf\n");
}

// ESC [ 0 m, then bold for errors, then the colour, each on its own; the
// padding inside the level's colour; time, target and message never coloured.
TEST(LogLine, ColouredPiecesAreSeparateSgrSequences) {
  const std::string open_bracket = "\x1b[0m\x1b[38;5;8m[\x1b[0m";
  const std::string close_bracket = "\x1b[0m\x1b[38;5;8m]\x1b[0m";
  const std::string time = "2024-05-01T09:30:12.345678Z ";
  const struct {
    Level level;
    std::string coloured_level;
  } cases[] = {
      {Level::Error, "\x1b[0m\x1b[1m\x1b[31mERROR\x1b[0m"},
      {Level::Warn, "\x1b[0m\x1b[33mWARN \x1b[0m"},
      {Level::Info, "\x1b[0m\x1b[32mINFO \x1b[0m"},
      {Level::Debug, "\x1b[0m\x1b[34mDEBUG\x1b[0m"},
      {Level::Trace, "\x1b[0m\x1b[36mTRACE\x1b[0m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        line(c.level, "velk_update", "a\nb", true),
        open_bracket + time + c.coloured_level + " velk_update" + close_bracket + " a\n    b\n");
  }
  // The padding after INFO remains without a target, since it belongs to the level and not to the
  // separator.
  EXPECT_EQ(line(Level::Info, "", "m", true),
            open_bracket + time + "\x1b[0m\x1b[32mINFO \x1b[0m" + close_bracket + " m\n");
}

// Starts from attribute 0x17, foreground 7 on background 1, and copies the text of each run into a
// string so that the list can be compared as a whole.
std::vector<std::pair<std::uint16_t, std::string>> console_runs(const std::string& line) {
  constexpr std::uint16_t kBlueBackground = 0x17;
  std::vector<std::pair<std::uint16_t, std::string>> out;
  for (const front_end::AttributeRun& run :
       front_end::console_attribute_runs(line, kBlueBackground)) {
    out.emplace_back(run.attributes, std::string(run.text));
  }
  return out;
}

// On a Windows console the SGR sequences become attributes; the background
// must survive every piece.
TEST(LogLine, PiecesGetTheirConsoleColours) {
  const auto when = std::chrono::sys_days{std::chrono::year{2024} / 5 / 1} + std::chrono::hours{9};
  std::string line;
  append_log_line(line, Level::Error, "update_tool", "boom", when, true);
  // The high digit 1 throughout is the blue background. ERROR is 0x1C: background 0x10, intensity
  // 0x08 for bold, red 0x04. The resets between pieces give no runs of their own.
  const std::vector<std::pair<std::uint16_t, std::string>> expected = {
      {0x18, "["},  // palette colour 8: dark grey, intensity without colour
      {0x17, "2024-05-01T09:00:00.000000Z "},
      {0x1C, "ERROR"},  // bold red
      {0x17, " update_tool"},
      {0x18, "]"},
      {0x17, " boom\n"},
  };
  EXPECT_EQ(console_runs(line), expected);

  // The foreground bits are blue 1, green 2 and red 4: yellow is 4 + 2, so Warn gives 0x16, and
  // cyan is 2 + 1, so Trace gives 0x13.
  const std::pair<Level, std::uint16_t> levels[] = {
      {Level::Warn, 0x16}, {Level::Info, 0x12}, {Level::Debug, 0x11}, {Level::Trace, 0x13}};
  for (const auto& [level, attributes] : levels) {
    // append_log_line adds to what is there, so the previous line has to go first.
    line.clear();
    append_log_line(line, level, "", "x", when, true);
    const auto runs = console_runs(line);
    // With an empty target the runs are '[', the time, the level, ']' and the message, which puts
    // the level at index 2. ASSERT guards that access.
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[2].first, attributes) << runs[2].second;
  }
}

}  // namespace
}  // namespace update_tool
