/*
 * Checks how velk-station's words are turned into either settings to run with or a text and status
 * to exit with. Each case goes through decide(), and the test first looks at which alternative of
 * the variant came back. Accepted words are compared as a whole StationCli, so an option that
 * disturbs another setting shows up too. Refusals are matched by part of their text, as the usage
 * line follows in the same output.
 */
#include "bin/station-tool/cli/station_command_line.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace station_tool {
namespace {

using front_end::ExitOutput;
using ::testing::HasSubstr;

// The program's name goes in front, as in argv, so the cases list only what a user types after it.
std::variant<StationCli, ExitOutput> decide(std::vector<std::string> words) {
  words.insert(words.begin(), "velk-station");
  return decide_station_command_line(words, {});
}

TEST(StationCommandLine, Accepted) {
  struct Case {
    std::vector<std::string> words;
    StationCli cli;
  };
  // The values follow StationCli's member order: firmware, jobs, record, JSON, bell, skip-flashed,
  // count, slots. Those left out keep their defaults. Jobs is 0 when -j isn't given, although a
  // typed 0 is refused below.
  const std::vector<Case> cases = {
      {{"fw.bin"}, {"fw.bin", 0, {}, false}},
      {{"-j", "4", "fw.bin"}, {"fw.bin", 4, {}, false}},
      {{"-j4", "--record=log.csv", "fw.bin"}, {"fw.bin", 4, "log.csv", false}},
      {{"fw.bin", "--jobs", "2", "-r", "r.csv", "--json"}, {"fw.bin", 2, "r.csv", true}},
      {{"--bell", "fw.bin"}, {"fw.bin", 0, {}, false, true}},
      {{"--", "-fw.bin"}, {"-fw.bin", 0, {}, false}},
      {{"fw.bin", "-r", "r.csv", "--skip-flashed", "-n", "5", "--slots", "slots.txt"},
       {"fw.bin", 0, "r.csv", false, false, true, 5u, "slots.txt"}},
      {{"--count=1", "fw.bin"}, {"fw.bin", 0, {}, false, false, false, 1u, {}}},
  };
  for (const Case& c : cases) {
    const auto decided = decide(c.words);
    ASSERT_TRUE(std::holds_alternative<StationCli>(decided)) << c.words[0];
    EXPECT_EQ(std::get<StationCli>(decided), c.cli);
  }
}

TEST(StationCommandLine, Refused) {
  struct Case {
    std::vector<std::string> words;
    std::string says;
  };
  // A word after -n is its value even with a leading dash, hence "invalid value '-1'". Bytes that
  // aren't UTF-8 are shown as U+FFFD (ef bf bd). In "-Vx\xff" the valid -V doesn't win: the
  // unknown rest of the cluster refuses the line.
  const std::vector<Case> cases = {
      {{}, "the following required arguments were not provided:\n  <FIRMWARE>"},
      {{"a.bin", "b.bin"}, "unexpected argument 'b.bin' found"},
      {{"-j", "0", "fw.bin"}, "invalid value '0' for '--jobs <N>'"},
      {{"--count", "0", "fw.bin"}, "invalid value '0' for '--count <N>'"},
      {{"-n", "-1", "fw.bin"}, "invalid value '-1' for '--count <N>'"},
      {{"--skip-flashed", "fw.bin"}, "'--skip-flashed' needs '--record <FILE>'"},
      {{"fw.bin", "--slots"}, "a value is required for '--slots <FILE>' but none was supplied"},
      {{"--jobs=many", "fw.bin"}, "invalid value 'many' for '--jobs <N>'"},
      {{"fw.bin", "--record"}, "a value is required for '--record <FILE>' but none was supplied"},
      {{"--jsn", "fw.bin"}, "note: argument '--json' exists"},
      {{"--json=yes", "fw.bin"}, "unexpected value 'yes' for '--json' found"},
      {{"-x", "fw.bin"}, "unexpected argument '-x' found"},
      {{"-\xffh", "fw.bin"}, "unexpected argument '-\xef\xbf\xbd' found"},
      {{"-Vx\xff", "fw.bin"}, "unexpected argument '-x\xef\xbf\xbd' found"},
  };
  for (const Case& c : cases) {
    const auto decided = decide(c.words);
    // Labelled with the expected text, since the first case has no words to print.
    ASSERT_TRUE(std::holds_alternative<ExitOutput>(decided)) << c.says;
    const auto& exit = std::get<ExitOutput>(decided);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.stream, front_end::Stream::Err);
    EXPECT_THAT(exit.text, HasSubstr(c.says));
    EXPECT_THAT(exit.text, HasSubstr("Usage: velk-station [OPTIONS] <FIRMWARE>\n"));
  }
}

TEST(StationCommandLine, HelpAndVersion) {
  // Help is given even after a firmware name; std::get throws, failing the test, if settings came
  // back instead.
  const auto help = std::get<ExitOutput>(decide({"fw.bin", "-h"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.text, HasSubstr("  -j, --jobs <N>       Update at most N devices at once"));
  const auto version = std::get<ExitOutput>(decide({"--version"}));
  EXPECT_THAT(version.text, HasSubstr("velk-station "));
}

}  // namespace
}  // namespace station_tool
