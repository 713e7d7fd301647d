/*
 * Runs the option reader over a small made-up tool and compares what reaches the handler, or what
 * ends the process. A CommandDescription supplies the flags and the two parsing choices; the
 * reader walks the words and calls Recorder for each option and positional, until the words run
 * out or an ExitOutput comes back. Most cases go through outcome(), which boils a run down to one
 * string; the last two tests look at whole messages and the help screen.
 */
#include "bin/front-end/cli/option_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bin/front-end/cli/help_screen.hpp"

namespace front_end {
namespace {

// The two shared entries at the end are --help and --version, as the expected help screen shows.
// The reader answers them itself, so they do not show up in what Recorder takes.
constexpr Flag kToolFlags[] = {
    {'a', "alpha", "", "A switch"},
    {'n', "number", "N", "Takes a value"},
    {'\0', "long-only", "", "No short form"},
    kFlags[0],
    kFlags[1],
};
constexpr Positional kToolPositionals[] = {{"FILE", false, "A file"}};

// Both descriptions differ only in these two settings, so a different outcome for the same words
// comes from them: -an4 is alpha and number=4 when grouped, but refused when single.
constexpr CommandDescription description(ShortWords short_words, MissingValueMark mark) {
  return {"tool", "Does a thing", "[OPTIONS] [FILE]", kToolPositionals, kToolFlags, short_words,
          mark};
}
constexpr CommandDescription kGrouped =
    description(ShortWords::Grouped, MissingValueMark::WholeOption);
constexpr CommandDescription kSingle = description(ShortWords::Single, MissingValueMark::ValueName);

// Writes down what it is handed; the word "stop" is refused by the handler
// itself.
class Recorder final : public OptionHandler {
 public:
  // Keeps a reference, so the reader has to be built first and outlive the recorder.
  explicit Recorder(const OptionReader& reader) : reader_(reader) {}

  std::optional<ExitOutput> option(const Flag& flag,
                                   std::optional<std::string_view> value) override {
    taken += std::string(flag.long_name);
    // An empty value is still a value: --number= is recorded as "number=", whereas a switch such
    // as --alpha leaves no equals sign.
    if (value) taken += "=" + std::string(*value);
    taken += ';';
    return std::nullopt;
  }
  std::optional<ExitOutput> positional(std::string_view word) override {
    // The handler's own refusal is built through the reader's rejection() and must end the reading
    // at once: in {"stop", "-x"} the unknown -x is never reported.
    if (word == "stop") return reader_.rejection().reject("stopped", std::nullopt);
    taken += "pos=" + std::string(word) + ";";
    return std::nullopt;
  }

  std::string taken;

 private:
  const OptionReader& reader_;
};

// What was taken, or the status and first line of what ends the process.
std::string outcome(const CommandDescription& description, std::vector<std::string> words,
                    OutputStyle style = {}) {
  // The first word is the program's name, as in argv, and is not read as an argument.
  words.insert(words.begin(), "tool");
  OptionReader reader(words, description, style);
  Recorder recorder(reader);
  const std::optional<ExitOutput> exit = reader.read(recorder);
  // No ExitOutput means every word was accepted; otherwise what was taken before the exit is
  // dropped from the result.
  if (!exit) return recorder.taken;
  // Output the user asked for (status 0) belongs on standard output, refusals on standard error.
  EXPECT_EQ(exit->stream, exit->status == 0 ? Stream::Out : Stream::Err);
  return std::to_string(exit->status) + " " + exit->text.substr(0, exit->text.find('\n'));
}

TEST(OptionReader, WordsAndRefusals) {
  struct Case {
    const CommandDescription& description;
    std::vector<std::string> words;
    std::string expected;
  };
  const std::string version = "0 tool " + std::string(kCommandVersion);
  // Order decides between competing words. -ah before -x prints help because -x is not reached,
  // while -x before -h is refused. A word after -n is its value even if it looks like an option,
  // so -n -a gives number=-a, and the first free-standing -- makes all later words positional.
  const Case cases[] = {
      {kGrouped, {"-an4", "f"}, "alpha;number=4;pos=f;"},
      {kGrouped, {"-aa", "-an", "5"}, "alpha;alpha;alpha;number=5;"},
      {kGrouped, {"--number=", "--number", "--", "-n", "-a"}, "number=;number=--;number=-a;"},
      {kGrouped, {"-", "", "--", "--", "-a"}, "pos=-;pos=;pos=--;pos=-a;"},
      {kGrouped, {"--long-only", "--alpha"}, "long-only;alpha;"},
      {kGrouped, {"-ax"}, "2 error: unexpected argument '-x' found"},
      {kGrouped, {"-a\xff"}, "2 error: unexpected argument '-\xef\xbf\xbd' found"},
      {kGrouped, {"-\xc3\xa9"}, "2 error: unexpected argument '-\xc3\xa9' found"},
      {kGrouped, {"--\xff=1"}, "2 error: unexpected argument '--\xef\xbf\xbd' found"},
      {kGrouped,
       {"--alpha=\xff"},
       "2 error: unexpected value '\xef\xbf\xbd' for '--alpha' found; the flag takes no value"},
      {kGrouped,
       {"-a", "-n"},
       "2 error: a value is required for '--number <N>' but none was supplied"},
      {kGrouped, {"stop", "-x"}, "2 error: stopped"},
      {kGrouped, {"-ah", "-x"}, "0 Does a thing"},
      {kGrouped, {"-Vh"}, version},
      {kGrouped, {"-x", "-h"}, "2 error: unexpected argument '-x' found"},
      {kSingle, {"-n4", "-a"}, "number=4;alpha;"},
      {kSingle, {"-an4"}, "2 error: unexpected argument '-n4' found"},
      {kSingle, {"-hV"}, "2 error: unexpected argument '-V' found"},
      {kSingle,
       {"--version=1"},
       "2 error: unexpected value '1' for '--version' found; the flag takes no value"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(c.description, c.words), c.expected) << c.words.front();
  }
}

TEST(OptionReader, NearMissAndMissingValueInTheirForms) {
  std::vector<std::string> words{"tool", "--numbr"};
  OptionReader reader(words, kGrouped, {});
  Recorder recorder(reader);
  EXPECT_EQ(reader.read(recorder)->text,
            "error: unexpected argument '--numbr' found\n\n  note: argument '--number' exists\n\n"
            "Usage: tool [OPTIONS] [FILE]\n\nFor more information, try '--help'.\n");

  // Which word is marked as the one the user got wrong.
  const OutputStyle colour{false, true};
  // The yellow part (33) follows MissingValueMark: WholeOption colours "--number <N>", ValueName
  // just "<N>".
  EXPECT_EQ(outcome(kGrouped, {"-n"}, colour),
            "2 \x1b[1;31merror:\x1b[0m a value is required for '\x1b[33m--number <N>\x1b[0m' but "
            "none was supplied");
  EXPECT_EQ(outcome(kSingle, {"-n"}, colour),
            "2 \x1b[1;31merror:\x1b[0m a value is required for '--number \x1b[33m<N>\x1b[0m' but "
            "none was supplied");
}

TEST(OptionReader, HelpScreenFromTheDescription) {
  // The usage line takes its name from the last part of this path, t2, and not from the
  // description's "tool".
  std::vector<std::string> words{"./bin/t2", "--help"};
  OptionReader reader(words, kGrouped, {});
  Recorder recorder(reader);
  EXPECT_EQ(reader.read(recorder)->text,
            "Does a thing\n"
            "\n"
            "Usage: t2 [OPTIONS] [FILE]\n"
            "\n"
            "Arguments:\n"
            "  [FILE]  A file\n"
            "\n"
            "Options:\n"
            "  -a, --alpha       A switch\n"
            "  -n, --number <N>  Takes a value\n"
            "      --long-only   No short form\n"
            "  -h, --help        Print help\n"
            "  -V, --version     Print version\n");
}

}  // namespace
}  // namespace front_end
