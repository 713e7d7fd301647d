/*
 * Checks how decide_command_line turns the words of an invocation into one of two results: a Cli
 * to carry on with, or an ExitOutput holding a stream, a text and an exit status. Expected texts
 * are spelled out or assembled by small helpers and compared byte for byte, so changing a space or
 * newline in the program's messages means changing it here too. One table walks through the
 * parsing rules; the tests after it cover the program's name in the usage line and the escape
 * sequences for a colour terminal. Styled texts are tied back to plain ones by stripping their
 * escapes.
 */
#include "bin/update-tool/cli/cli.hpp"

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/front-end/platform/os_strings.hpp"

namespace update_tool {

// Readable failures: the texts are shown escaped, so a stray byte or escape
// sequence is visible.
void PrintTo(const Cli& cli, std::ostream* os) {
  *os << "Cli{port=" << (cli.port ? testing::PrintToString(*cli.port) : "absent")
      << ", binary=" << testing::PrintToString(cli.binary.string()) << "}";
}
void PrintTo(const front_end::ExitOutput& exit, std::ostream* os) {
  *os << (exit.stream == front_end::Stream::Out ? "stdout " : "stderr ") << "status " << exit.status
      << " " << testing::PrintToString(exit.text);
}

namespace {

// The name velk-update stands in this text once, in the usage line, so NameComesFromTheInvocation
// can derive the help for another name by replacing it. The styled help must also strip down to
// exactly this text.
const std::string kHelp =
    "Usage: velk-update [PORT] <BINARY>\n"
    "\n"
    "Arguments:\n"
    "  [PORT]    Name of serial port to use\n"
    "  <BINARY>  Firmware binary to send\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

// VELK_UPDATE_VERSION has to expand to a string literal, because it is joined to its neighbours by
// literal concatenation.
const std::string kVersion = "velk-update " VELK_UPDATE_VERSION "\n";

// Expected wherever no binary was given: no words after the name, a lone '--', or not even a
// program name.
const std::string kMissing =
    "error: the following required arguments were not provided:\n"
    "  <BINARY>\n"
    "\n"
    "Usage: velk-update [PORT] <BINARY>\n"
    "\n"
    "For more information, try '--help'.\n";

// Equal to what pass_as_value("--bogus") builds, so a change of wording has to be made in both
// places.
const std::string kBogus =
    "error: unexpected argument '--bogus' found\n"
    "\n"
    "  note: to pass '--bogus' as a value, use '-- --bogus'\n"
    "\n"
    "Usage: velk-update [PORT] <BINARY>\n"
    "\n"
    "For more information, try '--help'.\n";

// For a binary that is present but empty; an absent one gives kMissing. Unlike the other
// rejections here, this text has no usage line.
const std::string kEmptyBinary =
    "error: a value is required for '<BINARY>' but none was supplied\n"
    "\n"
    "For more information, try '--help'.\n";

// For a surplus value such as a third positional, which gets no note. The word is passed as it
// should be shown: for the input "c\xff" the caller gives the text with U+FFFD already in place.
std::string unexpected(const std::string& word) {
  return "error: unexpected argument '" + word +
         "' found\n"
         "\n"
         "Usage: velk-update [PORT] <BINARY>\n"
         "\n"
         "For more information, try '--help'.\n";
}

// The note stands between the error and the usage, set off by blank lines. The usage differs once
// a value was read before the unknown option, so the rows for COM3 --bogus pass their own instead
// of the default.
std::string unexpected_with_note(const std::string& word, const std::string& note,
                                 const std::string& usage = "velk-update [PORT] <BINARY>") {
  return "error: unexpected argument '" + word +
         "' found\n"
         "\n"
         "  note: " +
         note +
         "\n"
         "\n"
         "Usage: " +
         usage +
         "\n"
         "\n"
         "For more information, try '--help'.\n";
}

// For "-x" the note ends in: use '-- -x'. In a group of short options the word is the dash plus
// the one rejected letter, so -xh is reported as -x.
std::string pass_as_value(const std::string& word) {
  return unexpected_with_note(word, "to pass '" + word + "' as a value, use '-- " + word + "'");
}

// Here words starts with the program's name, unlike Case::words. The default style must give plain
// text, which the comparisons with help() and kMissing rely on.
ParseOutcome decide(std::vector<std::string> words, front_end::OutputStyle style = {}) {
  return decide_command_line(words, style);
}

// Output the user asked for is expected on standard output with status 0, whereas rejected()
// expects standard error and status 2.
front_end::ExitOutput help() {
  return {front_end::Stream::Out, kHelp, 0};
}
front_end::ExitOutput version() {
  return {front_end::Stream::Out, kVersion, 0};
}
front_end::ExitOutput rejected(std::string text) {
  return {front_end::Stream::Err, std::move(text), 2};
}
// An absent port (nullopt) and an empty one ("") are different results; the rows "binary only" and
// "empty port" pin both. The binary goes through path_from_word, so bytes such as "COM\xff" can be
// given as a path.
Cli cli(std::optional<std::string> port, std::string binary) {
  return {std::move(port), front_end::path_from_word(binary)};
}

// ParseOutcome is a variant, so a row can give either a Cli or an exit output as its expected
// value.
struct Case {
  std::string label;
  std::vector<std::string> words;  // after the program's name
  ParseOutcome expected;
};

// Words are taken from left to right and the first that settles the outcome wins: -h --bogus
// prints help, --bogus -h is an error. The same holds letter by letter in a group, so -Vx prints
// the version and -xh rejects -x. A single value is the binary; with two, the first is the port.
// After the first '--' the words are values, even --help or another '--'.
TEST(CommandLineTest, OutcomeOfEachCommandLine) {
  // The byte 0xFF cannot occur in UTF-8. The same word is rejected as a port but accepted as a
  // binary, since a port must be valid text and a path is kept as given.
  const std::string bad_utf8 = "COM\xff";
  // Rows that are easy to break: --hlep and --vers get a hint naming the near option instead of
  // the advice about '--'; --bogus=1 is reported without its value; an empty binary is an error
  // while an empty port is accepted. Invalid UTF-8 is shown as U+FFFD (EF BF BD) when a message
  // quotes it.
  const std::vector<Case> cases = {
      {"no arguments", {}, rejected(kMissing)},
      {"binary only", {"fw.bin"}, cli(std::nullopt, "fw.bin")},
      {"port and binary", {"COM3", "fw.bin"}, cli("COM3", "fw.bin")},
      {"third positional", {"COM3", "fw.bin", "extra"}, rejected(unexpected("extra"))},
      {"short help", {"-h"}, help()},
      {"long help", {"--help"}, help()},
      {"help ignores later words", {"-h", "--bogus", "a", "b", "c"}, help()},
      {"help after values", {"COM3", "fw.bin", "--help"}, help()},
      {"short version", {"-V"}, version()},
      {"long version", {"--version"}, version()},
      {"error before help wins", {"--bogus", "-h"}, rejected(kBogus)},
      {"error before version wins", {"-x", "--version"}, rejected(pass_as_value("-x"))},
      {"unknown long option", {"--bogus", "fw.bin"}, rejected(kBogus)},
      {"near --help",
       {"--hlep"},
       rejected(unexpected_with_note("--hlep", "argument '--help' exists"))},
      {"near --version",
       {"--vers"},
       rejected(unexpected_with_note("--vers", "argument '--version' exists"))},
      {"unknown long option after a value",
       {"COM3", "--bogus"},
       rejected(unexpected_with_note("--bogus", "to pass '--bogus' as a value, use '-- --bogus'",
                                     "velk-update <PORT|BINARY>"))},
      {"unknown long option after two values",
       {"COM3", "fw.bin", "--bogus"},
       rejected(unexpected_with_note("--bogus", "to pass '--bogus' as a value, use '-- --bogus'",
                                     "velk-update <PORT|BINARY>"))},
      {"unknown long option with a value", {"--bogus=1", "fw.bin"}, rejected(kBogus)},
      {"unknown short option", {"-x"}, rejected(pass_as_value("-x"))},
      {"short group help then version", {"-hV"}, help()},
      {"short group version then unknown", {"-Vx"}, version()},
      {"short group unknown then help", {"-xh"}, rejected(pass_as_value("-x"))},
      {"help acts before a later unknown letter", {"-hx"}, help()},
      {"unknown letter in a group", {"-Ä"}, rejected(pass_as_value("-Ä"))},
      {"no letter in a group", {"-\xffh"}, rejected(pass_as_value("-\xef\xbf\xbd"))},
      {"empty binary", {"COM3", ""}, rejected(kEmptyBinary)},
      {"empty binary alone", {""}, rejected(kEmptyBinary)},
      {"empty port", {"", "fw.bin"}, cli("", "fw.bin")},
      {"dash binary after end of options", {"--", "-fw.bin"}, cli(std::nullopt, "-fw.bin")},
      {"dash port and binary after end of options", {"--", "-p", "--help"}, cli("-p", "--help")},
      {"values on both sides of end of options", {"COM3", "--", "fw.bin"}, cli("COM3", "fw.bin")},
      {"end of options after both values", {"COM3", "fw.bin", "--"}, cli("COM3", "fw.bin")},
      {"second end of options is a value", {"--", "--", "fw.bin"}, cli("--", "fw.bin")},
      {"lone dash is a value", {"-", "fw.bin"}, cli("-", "fw.bin")},
      {"lone end of options", {"--"}, rejected(kMissing)},
      {"port before an option becomes the binary", {"fw.bin", "-h"}, help()},
      {"invalid UTF-8 in port",
       {bad_utf8, "fw.bin"},
       rejected("error: invalid UTF-8 was detected in one or more arguments\n"
                "\n"
                "Usage: velk-update [PORT] <BINARY>\n"
                "\n"
                "For more information, try '--help'.\n")},
      {"binary taken byte for byte", {bad_utf8}, cli(std::nullopt, bad_utf8)},
      // What a lone surrogate in a Windows command line becomes.
      {"lone surrogate in port",
       {"COM\xed\xa0\x80", "fw.bin"},
       rejected("error: invalid UTF-8 was detected in one or more arguments\n"
                "\n"
                "Usage: velk-update [PORT] <BINARY>\n"
                "\n"
                "For more information, try '--help'.\n")},
      {"help with a value",
       {"--help=x"},
       rejected("error: unexpected value 'x' for '--help' found; the flag takes no value\n"
                "\n"
                "Usage: velk-update [PORT] <BINARY>\n"
                "\n"
                "For more information, try '--help'.\n")},
      {"version with a value",
       {"--version=1"},
       rejected("error: unexpected value '1' for '--version' found; the flag takes no value\n"
                "\n"
                "Usage: velk-update [PORT] <BINARY>\n"
                "\n"
                "For more information, try '--help'.\n")},
      {"invalid UTF-8 in a quoted word shown replaced",
       {"a", "b", "c\xff"},
       rejected(unexpected("c\xef\xbf\xbd"))},
  };

  for (const Case& c : cases) {
    std::vector<std::string> words = {"velk-update"};
    // The rows leave out the program's name, so it goes in front here; without it a row's first
    // word would be taken for the name.
    words.insert(words.end(), c.words.begin(), c.words.end());
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the label tells
    // which row failed.
    EXPECT_EQ(decide_command_line(words, {}), c.expected) << c.label;
  }
}

// The usage line shows the last path component of the first word: ./bin/flash-it gives flash-it.
TEST(CommandLineTest, NameComesFromTheInvocation) {
  const std::string help_as_flash_it =
      std::regex_replace(kHelp, std::regex("velk-update"), "flash-it");
  EXPECT_EQ(decide({"./bin/flash-it", "-h"}),
            ParseOutcome(front_end::ExitOutput{front_end::Stream::Out, help_as_flash_it, 0}));
  EXPECT_EQ(
      decide({"./bin/flash-it"}),
      ParseOutcome(rejected(std::regex_replace(kMissing, std::regex("velk-update"), "flash-it"))));
  // The version line names the command, not the invocation.
  EXPECT_EQ(decide({"./bin/flash-it", "-V"}), ParseOutcome(version()));
  // A name that is not valid UTF-8 falls back to the command name.
  EXPECT_EQ(decide({"./bin/fl\xff\xfe", "-h"}), ParseOutcome(help()));
  // With no words at all there is no name to take, so the usage falls back to velk-update and the
  // missing binary is reported.
  EXPECT_EQ(decide({}), ParseOutcome(rejected(kMissing)));
}

// Removes SGR sequences, that is ESC, '[', digits or semicolons, 'm': "\x1b[1;4mUsage:\x1b[0m"
// becomes "Usage:". Other kinds of escape sequence stay and would make a comparison with plain
// text fail.
std::string strip_escapes(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

TEST(CommandLineTest, StyledOutputOnAColourTerminal) {
  // The first flag is for standard output and the second for standard error, as the two checks at
  // the end of this test show.
  const front_end::OutputStyle colour{true, true};
  // The spaces that align the descriptions lie outside the escapes and are counted from the
  // visible text: five after --help, two after --version.
  const std::string styled_help =
      "\x1b[1;4mUsage:\x1b[0m \x1b[1mvelk-update\x1b[0m [PORT] <BINARY>\n"
      "\n"
      "\x1b[1;4mArguments:\x1b[0m\n"
      "  [PORT]    Name of serial port to use\n"
      "  <BINARY>  Firmware binary to send\n"
      "\n"
      "\x1b[1;4mOptions:\x1b[0m\n"
      "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m     Print help\n"
      "  \x1b[1m-V\x1b[0m, \x1b[1m--version\x1b[0m  Print version\n";
  const ParseOutcome shown = decide({"velk-update", "-h"}, colour);
  ASSERT_EQ(shown, ParseOutcome(front_end::ExitOutput{front_end::Stream::Out, styled_help, 0}));
  // Checks the literal above rather than the program: apart from its escapes it has to be the
  // plain help.
  EXPECT_EQ(strip_escapes(styled_help), kHelp);

  // The space after "note:" lies inside the green span, while "error:" is closed before its space.
  const std::string styled_bogus =
      "\x1b[1;31merror:\x1b[0m unexpected argument '\x1b[33m--bogus\x1b[0m' found\n"
      "\n"
      "  \x1b[32mnote: \x1b[0mto pass '\x1b[33m--bogus\x1b[0m' as a value, use "
      "'\x1b[32m-- --bogus\x1b[0m'\n"
      "\n"
      "\x1b[1;4mUsage:\x1b[0m \x1b[1mvelk-update\x1b[0m [PORT] <BINARY>\n"
      "\n"
      "For more information, try '\x1b[1m--help\x1b[0m'.\n";
  EXPECT_EQ(decide({"velk-update", "--bogus", "fw.bin"}, colour),
            ParseOutcome(rejected(styled_bogus)));

  // Every other error text, styled, strips back to its plain form.
  for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
           {"velk-update"}, {"velk-update", "--hlep"}, {"velk-update", "COM3", ""}}) {
    // std::get throws if the outcome is a Cli, so the words listed in this loop have to be ones
    // that are rejected.
    const auto plain = std::get<front_end::ExitOutput>(decide(words));
    const auto styled = std::get<front_end::ExitOutput>(decide(words, colour));
    // Without this check a run that ignored the style would pass the next comparison, as there
    // would be nothing to strip.
    EXPECT_NE(styled.text, plain.text);
    EXPECT_EQ(strip_escapes(styled.text), plain.text);
  }

  // Each stream is styled by its own terminal: help on a plain standard
  // output stays plain even when standard error has colour.
  EXPECT_EQ(decide({"velk-update", "-h"}, {false, true}), ParseOutcome(help()));
  // An error goes to standard error, so colour on standard output alone leaves it plain.
  EXPECT_EQ(decide({"velk-update", "-x"}, {true, false}),
            ParseOutcome(rejected(pass_as_value("-x"))));
}

}  // namespace
}  // namespace update_tool
