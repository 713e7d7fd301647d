#pragma once

// The walk over a command line's words that velk-ports and velk-station share:
// options in short and long form (-j4, -j 4, --jobs=4, --jobs 4), "--" ending
// the options, a lone "-" and every other word a positional value. Unknown
// options, a switch given a value and a missing value are refused in the
// package's form, with the pointer to a near miss of a long option's name;
// -h/--help and -V/--version end the reading with the help screen or the
// version line. What each option sets stays with the program, which gets each
// option and positional value through an OptionHandler.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bin/front-end/cli/command_arguments.hpp"
#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/output_style.hpp"
#include "bin/front-end/cli/rejection_writer.hpp"

namespace front_end {

// Whether one word may hold several short options (-hV: help, which ends the
// reading), or holds one short option, anything after a switch's letter being
// refused as an unexpected argument (-hV: "-V" refused).
enum class ShortWords { Grouped, Single };

// What a "value is required" rejection marks as the word the user got wrong:
// the whole option with its value's name, or the value's name alone.
enum class MissingValueMark { WholeOption, ValueName };

// A program's command line, as the reader needs it.
struct CommandDescription {
  std::string_view command;                      // the program's own name, for the version line
  std::string_view about;                        // the help screen's first line
  std::string_view usage_arguments;              // after the name on the usage line
  std::span<const Positional> positionals = {};  // as the help screen lists them
  std::span<const Flag> flags;  // every option, -h/--help and -V/--version among them
  ShortWords short_words = ShortWords::Grouped;
  MissingValueMark missing_value_mark = MissingValueMark::WholeOption;
};

// What a program does with the words it is given. Each call returns the
// process's end when the word ends the reading (a rejection), nothing to read
// on.
class OptionHandler {
 public:
  // `flag` is one of the description's flags other than help and version;
  // `value` is present exactly when the flag takes one, as typed (possibly
  // empty or not valid UTF-8).
  virtual std::optional<ExitOutput> option(const Flag& flag,
                                           std::optional<std::string_view> value) = 0;
  // A word that is no option, as typed: a lone "-", an empty word, any word
  // after "--".
  virtual std::optional<ExitOutput> positional(std::string_view word) = 0;

 protected:
  ~OptionHandler() = default;
};

class OptionReader {
 public:
  // `words` are all of them, the program's name as invoked first; they and the
  // description with its tables must outlive the reader, and a handler holding
  // the reader keeps it in place.
  OptionReader(std::span<const std::string> words, const CommandDescription& description,
               const OutputStyle& style);

  OptionReader(const OptionReader&) = delete;
  OptionReader& operator=(const OptionReader&) = delete;

  // Hands every word after the program's name to `handler`, in order. Returns
  // the process's end when the words end it (help, version, a rejection);
  // nothing when every word was taken.
  std::optional<ExitOutput> read(OptionHandler& handler);

  // For the program's own refusals, in the same form and usage line.
  const RejectionWriter& rejection() const { return rejection_; }

 private:
  std::optional<ExitOutput> long_option(std::string_view body, OptionHandler& handler);
  std::optional<ExitOutput> short_options(std::string_view word, OptionHandler& handler);
  // A known flag: help or version end the reading; a flag that takes a value
  // gets `attached`, or else the next word.
  std::optional<ExitOutput> take(const Flag& flag, std::optional<std::string_view> attached,
                                 OptionHandler& handler);
  ExitOutput missing_value(const Flag& flag) const;

  std::span<const std::string> words_;
  const CommandDescription& description_;
  OutputStyle style_;
  std::string name_;
  RejectionWriter rejection_;
  std::size_t index_ = 1;
};

}  // namespace front_end
