#include "bin/front-end/platform/console_attributes.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace front_end {
namespace {

// Blue background, grey text: the background must survive every piece.
constexpr std::uint16_t kOriginal = 0x17;

std::vector<std::pair<std::uint16_t, std::string>> runs_of(const std::string& line) {
  std::vector<std::pair<std::uint16_t, std::string>> out;
  for (const AttributeRun& run : console_attribute_runs(line, kOriginal)) {
    out.emplace_back(run.attributes, std::string(run.text));
  }
  return out;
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
}  // namespace front_end
