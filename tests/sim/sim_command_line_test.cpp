// velk-sim's command line, decided in-process: what each option sets, the
// message a bad value gets, and the help laid out from the same table.

#include "sim/sim_command_line.hpp"

#include <cstddef>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

namespace velk_sim {
namespace {

using namespace std::chrono_literals;
using Args = std::vector<std::string_view>;

// The held alternative is the verdict: SimCommandLine when the words were accepted, SimExit with a
// status and a text when the program should end at once. Help therefore counts as an exit too,
// told from an error by its status.
std::variant<SimCommandLine, SimExit> parse(const Args& args) {
  return parse_sim_command_line(args);
}

// The scripted reactions, one line each, naming only what differs from the
// device's own answer.
std::string script_of(const SimCommandLine& line) {
  std::string out;
  // Entries print in script order, so an expected string also pins that the options are recorded
  // in the order they were given.
  for (const ScriptedReaction& entry : line.script) {
    const Reaction& r = entry.reaction;
    // Request number 0 marks an entry keyed by command instead, so real requests count from 1. The
    // command is printed as its enum number.
    out += entry.request != 0 ? fmt::format("request {}:", entry.request)
                              : fmt::format("command {}:", static_cast<int>(entry.command));
    if (r.status) out += fmt::format(" status {}", *r.status);
    if (r.payload) {
      // The size is printed first, and front() is read only for a payload that has bytes, since
      // calling it on an empty vector is undefined. The first byte stands for the fill; the width
      // of 4 includes the 0x.
      out += fmt::format(" payload {}", r.payload->size());
      if (!r.payload->empty()) out += fmt::format(" of {:#04x}", r.payload->front());
    }
    // 0x01 is the marker of an ordinary answer, so it is left out; --bad-marker-at shows up as
    // marker 0.
    if (r.marker != 0x01) out += fmt::format(" marker {}", r.marker);
    if (r.delay != 0us) out += fmt::format(" delay {}us", r.delay.count());
    // A split position of 0 means the answer is sent whole, and the pause is printed only along
    // with a split. For --split-at 3:5 the numbers are the request and the pause in milliseconds;
    // the cut after 4 bytes is not taken from the option.
    if (r.split_at != 0) out += fmt::format(" split {} {}us", r.split_at, r.split_pause.count());
    if (r.silent) out += " silent";
    if (r.mute) out += " mute";
    if (r.hang_up) out += " hang-up";
    out += '\n';
  }
  return out;
}

TEST(SimCommandLine, OptionsSetTheDeviceAndTheFiles) {
  struct Case {
    Args args;
    std::function<void(const SimCommandLine&)> check;
  };
  // Each row pairs the words with a check on the parsed result; the first row has no words and so
  // pins the defaults.
  const std::vector<Case> cases = {
      {{},
       [](const SimCommandLine& line) {
         EXPECT_EQ(line.options.banner, "Velk console\r\n> ");
         // A long run keeps no history unless --received asks for the bytes.
         EXPECT_FALSE(line.options.keep_history);
         EXPECT_TRUE(line.options.spin_waits);
         EXPECT_TRUE(line.script.empty());
       }},
      {{"--banner", "Velk\\x21\\r\\n\\\\", "--console-reply", "ok\\tgo\\x4"},
       [](const SimCommandLine& line) {
         EXPECT_EQ(line.options.banner, "Velk!\r\n\\");
         EXPECT_EQ(line.options.console_reply, "ok\tgo\x04");
       }},
      {{"--endless-console", "--wire-speed", "--no-spin"},
       [](const SimCommandLine& line) {
         EXPECT_TRUE(line.options.endless_console);
         EXPECT_TRUE(line.options.wire_speed);
         EXPECT_FALSE(line.options.spin_waits);
       }},
      {{"--hangup-in-console", "250", "--latency-us", "40", "--region-size", "4096"},
       [](const SimCommandLine& line) {
         // The console hang-up is given in milliseconds and the latency in microseconds; durations
         // compare across units, so a mix-up fails here.
         EXPECT_EQ(line.options.hang_up_in_console, 250ms);
         EXPECT_EQ(line.options.latency, 40us);
         EXPECT_EQ(line.options.region_capacity, 4096u);
       }},
      {{"--region", "r.bin", "--log", "f.log", "--received", "in.bin"},
       [](const SimCommandLine& line) {
         EXPECT_EQ(line.region_path, "r.bin");
         EXPECT_EQ(line.log_path, "f.log");
         EXPECT_EQ(line.received_path, "in.bin");
         // Naming a file for the received bytes is what turns the history on; the row without
         // options expects it off.
         EXPECT_TRUE(line.options.keep_history);
       }},
      {{"--fail-request", "5:229", "--fail-command", "write:226", "--delay-at", "2:30",
        "--split-at", "3:5", "--bad-marker-at", "4", "--silent-at", "6", "--mute-at", "7",
        "--hangup-at", "8"},
       [](const SimCommandLine& line) {
         // The command's number comes from the enum rather than being written out, so renumbering
         // Command does not break this row. The delay of 30 ms reads 30000us because script_of
         // prints microseconds.
         EXPECT_EQ(script_of(line), fmt::format("request 5: status 229\n"
                                                "command {}: status 226\n"
                                                "request 2: delay 30000us\n"
                                                "request 3: split 4 5000us\n"
                                                "request 4: marker 0\n"
                                                "request 6: silent\n"
                                                "request 7: mute\n"
                                                "request 8: hang-up\n",
                                                static_cast<int>(Command::WriteSwap)));
       }},
      // The fill byte: 0xA5 unless given, in hexadecimal or decimal.
      {{"--payload-at", "3:4", "--payload-at", "4:70000:0x5A", "--payload-at", "5:0:0",
        "--payload-at", "6:1:255"},
       [](const SimCommandLine& line) {
         // The length 70000 does not fit in 16 bits and must survive whole. A length of 0 still
         // sets a payload, an empty one, which differs from leaving the device's own payload in
         // place.
         EXPECT_EQ(script_of(line),
                   "request 3: payload 4 of 0xa5\n"
                   "request 4: payload 70000 of 0x5a\n"
                   "request 5: payload 0\n"
                   "request 6: payload 1 of 0xff\n");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    auto outcome = parse(c.args);
    // std::get throws on the wrong alternative, so this has to stop the test before the check
    // runs. The SimExit text is fetched only when the assertion fails, which is when that
    // alternative is held.
    ASSERT_TRUE(std::holds_alternative<SimCommandLine>(outcome)) << std::get<SimExit>(outcome).text;
    c.check(std::get<SimCommandLine>(outcome));
  }
}

TEST(SimCommandLine, BadCommandLinesAreRejectedWithTheirMessage) {
  // Only the part of the message that varies is listed. Pairs are cut at the first colon, so 1:2:3
  // leaves 2:3 as the bad number. An option must match in full: --payload is not taken for
  // --payload-at. 0x100 is a valid number, yet beyond 255, and gets a message of its own.
  const std::vector<std::pair<Args, std::string_view>> cases = {
      {{"--no-such-option"}, "unknown argument --no-such-option"},
      {{"--payload"}, "unknown argument --payload"},
      {{"--oversized-at", "3:300"}, "unknown argument --oversized-at"},
      {{"--wire-speed", "--latency-us"}, "--latency-us needs a value"},
      {{"--latency-us", "x"}, "--latency-us: not a number: x"},
      {{"--region-size", "-1"}, "--region-size: not a number: -1"},
      {{"--silent-at", "3x"}, "--silent-at: not a number: 3x"},
      {{"--fail-request", "3"}, "--fail-request: expected A:B"},
      {{"--fail-request", "a:1"}, "--fail-request: not a number: a"},
      {{"--delay-at", "1:2:3"}, "--delay-at: not a number: 2:3"},
      {{"--fail-command", "flash:1"}, "--fail-command: unknown command flash"},
      {{"--fail-command", "write:x"}, "--fail-command: not a number: x"},
      {{"--banner", "\\xZZ"}, "bad \\x escape"},
      {{"--payload-at", "3"}, "--payload-at: expected A:B"},
      {{"--payload-at", "x:1"}, "--payload-at: not a number: x"},
      {{"--payload-at", "1:x:0x5A"}, "--payload-at: not a number: x"},
      {{"--payload-at", "1:2:0x"}, "--payload-at: not a number: 0x"},
      {{"--payload-at", "1:2:5Z"}, "--payload-at: not a number: 5Z"},
      {{"--payload-at", "1:2:0x100"}, "--payload-at: not a byte: 0x100"},
      {{"--payload-at", "1:2:256"}, "--payload-at: not a byte: 256"},
      // Words are taken in order: a bad one before --help is what is reported.
      {{"--bogus", "--help"}, "unknown argument --bogus"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    auto outcome = parse(args);
    ASSERT_TRUE(std::holds_alternative<SimExit>(outcome));
    const SimExit& exit = std::get<SimExit>(outcome);
    EXPECT_EQ(exit.status, 2);
    // The whole text is compared, so the program name in front, the hint after it and both line
    // ends are part of what is promised.
    EXPECT_EQ(exit.text, fmt::format("velk-sim: {}\nTry 'velk-sim --help'.\n", message));
  }
}

TEST(SimCommandLine, HelpEndsTheParsingAndLinesUpItsColumn) {
  // In the last row --bogus comes after -h and is never looked at, the reverse of the rejected row
  // where the bad word comes first.
  for (const Args& args : {Args{"--help"}, Args{"-h"}, Args{"--wire-speed", "-h", "--bogus"}}) {
    auto outcome = parse(args);
    ASSERT_TRUE(std::holds_alternative<SimExit>(outcome));
    EXPECT_EQ(std::get<SimExit>(outcome).status, 0);
    EXPECT_EQ(std::get<SimExit>(outcome).text, sim_help());
  }

  // Every help text starts in column 27: after an option that leaves room for
  // two spaces, or on a line of its own.
  constexpr std::size_t kColumn = 27;
  const std::string help = sim_help();
  const std::size_t options = help.find("Options:\n");
  // Checked before the position is used: npos plus 9 would wrap round to a small offset. The 9 is
  // the length of "Options:\n", so the stream starts at the first option.
  ASSERT_NE(options, std::string::npos);
  std::istringstream lines(help.substr(options + 9));
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    SCOPED_TRACE(line);
    ASSERT_GT(line.size(), 2u);
    // A line that does not open an option must be help text alone, indented by exactly 27 spaces.
    if (!line.starts_with("  -")) {
      EXPECT_EQ(line.find_first_not_of(' '), kColumn);
    } else if (line.size() > kColumn) {
      EXPECT_EQ(line.substr(kColumn - 2, 2), "  ");
      EXPECT_NE(line[kColumn], ' ');
    }
  }
  // Without a lower bound the loop would also pass on a help text with hardly any lines.
  EXPECT_GT(count, 20u);
  EXPECT_NE(help.find("\n  --payload-at N:LEN[:BYTE]\n"), std::string::npos);
  EXPECT_NE(help.find("\n  -h, --help               show this help\n"), std::string::npos);
}

}  // namespace
}  // namespace velk_sim
