/*
 * Runs argument lists through decide_ports_command_line and compares the whole result with the
 * request or the finished screen they should lead to. A result is either a PortsRequest, which
 * asks for a listing, or an ExitOutput with the stream, the text and the exit status. The help and
 * error texts are spelled out here, so a change to the parser's wording has to be made here as
 * well.
 */
#include "bin/ports-tool/ports_command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bin/front-end/cli/help_screen.hpp"

namespace ports_tool {
namespace {

using front_end::ExitOutput;
using front_end::Stream;

const std::string kHelp =
    "List the serial ports present, in the order velk-update takes them without PORT\n"
    "\n"
    "Usage: velk-ports [OPTIONS]\n"
    "\n"
    "Options:\n"
    "      --json         Print the listing as JSON\n"
    "      --all          Also list ports with no hardware behind them\n"
    "      --serial <SN>  Print the port of the Velk device with USB serial number SN\n"
    "  -h, --help         Print help\n"
    "  -V, --version      Print version\n";
const std::string kVersion = "velk-ports " + std::string(front_end::kCommandVersion) + "\n";

// A note sits between the error and the usage with a blank line before it: message "m" and note
// "n" give "error: m", an empty line, "  note: n", an empty line, then the usage. An empty note
// drops both its line and the blank one before it.
ExitOutput rejected(const std::string& message, const std::string& note = "") {
  std::string text = "error: " + message + "\n";
  if (!note.empty()) text += "\n  note: " + note + "\n";
  text += "\nUsage: velk-ports [OPTIONS]\n\nFor more information, try '--help'.\n";
  return {Stream::Err, text, 2};
}

TEST(PortsCommandLine, EveryOutcome) {
  struct Case {
    std::vector<std::string> words;
    PortsCommandLine outcome;
  };
  const PortsRequest list;
  const PortsRequest json{true, false, std::nullopt};
  const PortsRequest all_json{true, true, std::nullopt};
  const PortsRequest serial{false, false, "0001"};
  const ExitOutput help{Stream::Out, kHelp, 0};
  const ExitOutput version{Stream::Out, kVersion, 0};
  // The first deciding word wins: "-hV" gives the help and "-Vh" the version, and "--version COM3"
  // ends before COM3 is complained about. "--serial" takes the next word as its value even when
  // that is "-h", while after "--" the same "-h" is a stray argument. In a group of short flags
  // the error names a whole character, so the two bytes of U+00E9 stay together and the lone byte
  // 0xff shows as U+FFFD.
  const Case cases[] = {
      {{"velk-ports"}, list},
      {{"velk-ports", "--"}, list},
      {{"velk-ports", "--json"}, json},
      {{"velk-ports", "--all", "--json"}, all_json},
      {{"velk-ports", "--serial", "0001"}, serial},
      {{"velk-ports", "--serial=0001"}, serial},
      {{"velk-ports", "--serial", "-h"}, PortsRequest{false, false, "-h"}},
      {{"velk-ports", "--serial"},
       rejected("a value is required for '--serial <SN>' but none was supplied")},
      {{"velk-ports", "--serial", "1", "--serial", "2"},
       rejected("the argument '--serial <SN>' cannot be used multiple times")},
      {{"velk-ports", "--serial", "1", "--json"},
       rejected("the argument '--serial <SN>' cannot be used with '--json'")},
      {{"velk-ports", "--jsno"},
       rejected("unexpected argument '--jsno' found", "argument '--json' exists")},
      {{"velk-ports", "-h"}, help},
      {{"velk-ports", "--help"}, help},
      {{"velk-ports", "-hV"}, help},
      {{"velk-ports", "-V"}, version},
      {{"velk-ports", "--version", "COM3"}, version},
      {{"velk-ports", "-Vh"}, version},
      {{"velk-ports", "COM3"}, rejected("unexpected argument 'COM3' found")},
      {{"velk-ports", ""}, rejected("unexpected argument '' found")},
      {{"velk-ports", "-"}, rejected("unexpected argument '-' found")},
      {{"velk-ports", "--", "-h"}, rejected("unexpected argument '-h' found")},
      {{"velk-ports", "-x"}, rejected("unexpected argument '-x' found")},
      {{"velk-ports", "-\xc3\xa9h"}, rejected("unexpected argument '-\xc3\xa9' found")},
      {{"velk-ports", "-\xffh"}, rejected("unexpected argument '-\xef\xbf\xbd' found")},
      {{"velk-ports", "--list"}, rejected("unexpected argument '--list' found")},
      {{"velk-ports", "--verison"},
       rejected("unexpected argument '--verison' found", "argument '--version' exists")},
      {{"velk-ports", "--help=yes"},
       rejected("unexpected value 'yes' for '--help' found; the flag takes no value")},
  };
  for (const Case& c : cases) {
    // The empty second argument leaves the texts without styling.
    const auto outcome = decide_ports_command_line(c.words, {});
    EXPECT_EQ(outcome, c.outcome) << c.words.back();
  }
}

TEST(PortsCommandLine, NamedAsInvokedAndStyledLikeVelkUpdate) {
  const std::vector<std::string> words{"/usr/local/bin/vp", "--bogus"};
  // The usage line takes the last part of the path, "vp" from "/usr/local/bin/vp". With the second
  // flag set, this text for the error stream carries escape sequences.
  const auto outcome = decide_ports_command_line(words, {false, true});
  ASSERT_TRUE(std::holds_alternative<ExitOutput>(outcome));
  EXPECT_EQ(std::get<ExitOutput>(outcome).text,
            "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[33m--bogus\x1b[0m' found\n"
            "\n\x1b[1;4mUsage:\x1b[0m \x1b[1mvp\x1b[0m [OPTIONS]\n"
            "\nFor more information, try '\x1b[1m--help\x1b[0m'.\n");
  // The version line names the program, whatever it was run as.
  const std::vector<std::string> version{"vp", "-V"};
  EXPECT_EQ(std::get<ExitOutput>(decide_ports_command_line(version, {})).text, kVersion);
}

}  // namespace
}  // namespace ports_tool
