/*
 * Decides what the command-line words mean without touching the process. The decider walks the
 * words after the program name once, sending each to the long-option, short-option or value
 * handler. A handler either stores a value and returns nothing, or returns an exit output that
 * ends the walk, so the first help, version or rejection met wins. The port and binary gathered on
 * the way become the result only when the walk reaches the end.
 */
#include "bin/update-tool/cli/cli.hpp"

#include <cstddef>
#include <string_view>

#include "base/utf8.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/rejection_writer.hpp"
#include "bin/front-end/platform/os_strings.hpp"
#include "bin/update-tool/cli/command.hpp"

namespace update_tool {

using velk_update::CodePoint;
using velk_update::decode_at;
using velk_update::is_valid_utf8;
using velk_update::to_valid_utf8;

namespace {

// A lone "-" and an empty word are not options, so both are handled as values; "-x" and "--" are
// options.
bool is_option(std::string_view word) {
  return word.starts_with("--") || (word.size() > 1 && word.front() == '-');
}

class Decider {
 public:
  Decider(std::span<const std::string> words, const front_end::OutputStyle& style)
      : words_(words),
        name_(front_end::invocation_name(words, kCommandName)),
        style_(style),
        rejection_(name_, front_end::usage_arguments(kPositionals), front_end::kFlags,
                   style.err_colour) {}

  ParseOutcome run() {
    bool options_ended = false;
    // Starts at 1 because word 0 is the program's own name.
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const std::string_view word = words_[i];
      std::optional<front_end::ExitOutput> exit;
      if (options_ended) {
        exit = take_value(i, true);
      } else if (word == "--") {
        // Only the first "--" is consumed here; a later one is an ordinary value.
        options_ended = true;
      } else if (word.starts_with("--")) {
        exit = take_long_option(word);
      } else if (is_option(word)) {
        exit = take_short_group(word);
      } else {
        exit = take_value(i, false);
      }
      if (exit) return std::move(*exit);
    }
    // Checked only after the walk, so "-h" shows help even though no binary was given.
    if (!binary_) return missing_binary();
    return Cli{port_, front_end::path_from_word(*binary_)};
  }

 private:
  // Whether the word after `index` that counts is another positional value;
  // a "--" in between is passed over, so values on both sides of it pair up.
  bool next_is_value(std::size_t index, bool options_ended) const {
    // Looks ahead without consuming anything. For "a -- -b", asked at "a", it steps over "--" and
    // then counts "-b" as a value, because options have ended by then.
    std::size_t next = index + 1;
    if (!options_ended && next < words_.size() && words_[next] == "--") {
      options_ended = true;
      ++next;
    }
    if (next >= words_.size()) return false;
    return options_ended || !is_option(words_[next]);
  }

  // Values fill the port only if another value follows, otherwise the binary. With "a b", "a" sees
  // "b" ahead and becomes the port, then "b" the binary; "a" alone is the binary. In "a b c" the
  // binary is already taken when "c" arrives, so "c" is rejected.
  std::optional<front_end::ExitOutput> take_value(std::size_t index, bool options_ended) {
    const std::string& word = words_[index];
    if (binary_) {
      return rejection_.reject(rejection_.unexpected(word), std::nullopt);
    }
    if (!port_ && next_is_value(index, options_ended)) {
      // Only the port has to be valid UTF-8; the binary's word goes on to the path conversion
      // unchecked.
      if (!is_valid_utf8(word)) {
        return rejection_.reject("invalid UTF-8 was detected in one or more arguments",
                                 std::nullopt);
      }
      port_ = word;
      return std::nullopt;
    }
    // Keeps the promise that the binary's path is never empty. An empty port word is not stopped
    // here.
    if (word.empty()) {
      return rejection_.reject(
          "a value is required for '" + rejection_.invalid("<BINARY>") + "' but none was supplied",
          std::nullopt, std::nullopt);
    }
    binary_ = word;
    return std::nullopt;
  }

  std::optional<front_end::ExitOutput> take_long_option(std::string_view word) {
    // For "--help=x" the body is "help=x", the name "help" and the value "x". Without "=",
    // `equals` is npos and the name is the whole body.
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view option_name = body.substr(0, equals);
    const std::string shown = "--" + to_valid_utf8(option_name);

    for (const front_end::Flag& flag : front_end::kFlags) {
      // Names must match exactly: "--hel" is not taken for "--help", it only reaches the rejection
      // below.
      if (option_name != flag.long_name) continue;
      if (equals == std::string_view::npos) return act(flag);
      const std::string value = to_valid_utf8(body.substr(equals + 1));
      return rejection_.reject("unexpected value '" + rejection_.invalid(value) + "' for '" +
                                   shown + "' found; the flag takes no value",
                               std::nullopt);
    }

    // Once a value has been taken, the usage line shows the positionals as one joined entry
    // instead of one by one.
    const bool after_values = port_ || binary_;
    // Points at the closest real option when the name is near one, otherwise
    // tells how to pass the word as a value.
    return rejection_.reject(
        rejection_.unexpected(shown),
        rejection_.closest_note(option_name).value_or(pass_as_value_note(shown)),
        after_values ? front_end::joined_usage_arguments(kPositionals)
                     : front_end::usage_arguments(kPositionals));
  }

  // The first letter settles the group: "-hV" shows help, and "-xh" is rejected as "-x". Decoding
  // a whole code point keeps a multi-byte letter intact in the message.
  std::optional<front_end::ExitOutput> take_short_group(std::string_view word) {
    for (std::size_t pos = 1; pos < word.size();) {
      const CodePoint letter = decode_at(word, pos);
      for (const front_end::Flag& flag : front_end::kFlags) {
        if (letter.valid && letter.value == static_cast<char32_t>(flag.short_name)) {
          return act(flag);
        }
      }
      // The dash and the letter as typed.
      const std::string shown = to_valid_utf8(word.substr(0, pos + letter.length));
      return rejection_.reject(rejection_.unexpected(shown), pass_as_value_note(shown));
    }
    return std::nullopt;
  }

  front_end::ExitOutput act(const front_end::Flag& flag) const {
    if (flag.short_name == 'h') {
      return {front_end::Stream::Out,
              front_end::help_screen(name_, kPositionals, front_end::kFlags, style_.out_colour),
              front_end::kStatusShown};
    }
    // The version line carries the fixed command name, while the help screen shows the name the
    // program was invoked by.
    return {front_end::Stream::Out, front_end::version_line(kCommandName), front_end::kStatusShown};
  }

  // Reached only when no value was given at all, since a word becomes the port only if another
  // value follows it.
  front_end::ExitOutput missing_binary() const {
    return rejection_.reject(
        "the following required arguments were not provided:\n  " + rejection_.valid("<BINARY>"),
        std::nullopt);
  }

  std::string pass_as_value_note(const std::string& shown) const {
    return "to pass '" + rejection_.invalid(shown) + "' as a value, use '" +
           rejection_.valid("-- " + shown) + "'";
  }

  // `rejection_` is constructed from `name_`, so `name_` must stay declared before it.
  std::span<const std::string> words_;
  std::string name_;
  front_end::OutputStyle style_;
  front_end::RejectionWriter rejection_;
  std::optional<std::string> port_;
  std::optional<std::string> binary_;
};

}  // namespace

ParseOutcome decide_command_line(std::span<const std::string> words,
                                 const front_end::OutputStyle& style) {
  return Decider(words, style).run();
}

}  // namespace update_tool
