/*
 * Walks the command line's words in order and treats each as the end-of-options mark, a long
 * option, short options or a positional value. Both option paths look the flag up in the
 * description's table and meet in take, which answers help and version itself and passes other
 * flags to the handler. An ExitOutput from the handler or from a refusal stops the walk and is
 * passed up unchanged. The position index_ is shared: take moves it on when a value is the next
 * word, so read does not visit that word again.
 */
#include "bin/front-end/cli/option_reader.hpp"

#include "base/utf8.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/invocation_name.hpp"

namespace front_end {

using velk_update::to_valid_utf8;

// rejection_ is built from name_, so name_ must stay declared before it in the class: members are
// initialised in declaration order, whatever the order here.
OptionReader::OptionReader(std::span<const std::string> words,
                           const CommandDescription& description, const OutputStyle& style)
    : words_(words),
      description_(description),
      style_(style),
      name_(invocation_name(words, description.command)),
      rejection_(name_, description.usage_arguments, description.flags, style.err_colour) {}

std::optional<ExitOutput> OptionReader::read(OptionHandler& handler) {
  bool options_ended = false;
  for (index_ = 1; index_ < words_.size(); ++index_) {
    const std::string_view word = words_[index_];
    std::optional<ExitOutput> exit;
    // The order of the tests matters: "--" would also pass the long option test, and a long option
    // would also pass the short one. A lone "-" fails the size test and so becomes a positional
    // value.
    if (!options_ended && word == "--") {
      options_ended = true;
    } else if (!options_ended && word.starts_with("--")) {
      exit = long_option(word.substr(2), handler);
    } else if (!options_ended && word.size() > 1 && word.front() == '-') {
      exit = short_options(word, handler);
    } else {
      exit = handler.positional(word);
    }
    if (exit) return exit;
  }
  return std::nullopt;
}

std::optional<ExitOutput> OptionReader::long_option(std::string_view body, OptionHandler& handler) {
  const std::size_t equals = body.find('=');
  // Without an equals sign the count is npos and the whole body is the name. "jobs=4" splits into
  // "jobs" and "4"; "jobs=" gives a value that is present but empty, so take does not go on to the
  // next word.
  const std::string_view option_name = body.substr(0, equals);
  const std::optional<std::string_view> attached =
      equals == std::string_view::npos ? std::nullopt : std::optional(body.substr(equals + 1));
  for (const Flag& flag : description_.flags) {
    // Names must match in full; a shortened one falls through to the refusal below, with a note if
    // a flag is close enough.
    if (option_name != flag.long_name) continue;
    if (flag.value_name.empty() && attached) {
      return rejection_.reject("unexpected value '" + rejection_.invalid(to_valid_utf8(*attached)) +
                                   "' for '--" + std::string(flag.long_name) +
                                   "' found; the flag takes no value",
                               std::nullopt);
    }
    return take(flag, attached, handler);
  }
  return rejection_.reject(rejection_.unexpected("--" + to_valid_utf8(option_name)),
                           rejection_.closest_note(option_name));
}

std::optional<ExitOutput> OptionReader::short_options(std::string_view word,
                                                      OptionHandler& handler) {
  for (std::size_t pos = 1; pos < word.size();) {
    const velk_update::CodePoint letter = velk_update::decode_at(word, pos);
    const Flag* found = nullptr;
    for (const Flag& flag : description_.flags) {
      // A short_name of '\0' marks a flag without a short form, so it must not match a letter.
      if (flag.short_name != '\0' && letter.valid &&
          letter.value == static_cast<char32_t>(flag.short_name)) {
        found = &flag;
        break;
      }
    }
    if (found == nullptr) {
      // The dash and the letter as typed.
      return rejection_.reject(
          rejection_.unexpected("-" + std::string(word.substr(pos, letter.length))), std::nullopt);
    }
    const std::string_view rest = word.substr(pos + letter.length);
    // A flag that takes a value uses up the rest of the word: "-j4" gives "4". An empty rest is
    // passed as no value, which makes take look at the next word.
    if (!found->value_name.empty()) {
      return take(*found, rest.empty() ? std::nullopt : std::optional(rest), handler);
    }
    // Checked before take, so that under Single "-hV" is refused for "-V" instead of showing the
    // help screen.
    if (description_.short_words == ShortWords::Single && !rest.empty()) {
      return rejection_.reject(rejection_.unexpected("-" + std::string(rest)), std::nullopt);
    }
    if (std::optional<ExitOutput> exit = take(*found, std::nullopt, handler)) return exit;
    pos += letter.length;
  }
  return std::nullopt;
}

std::optional<ExitOutput> OptionReader::take(const Flag& flag,
                                             std::optional<std::string_view> attached,
                                             OptionHandler& handler) {
  // Recognised by long name, so "-h" works through the table entry that pairs it with "help".
  if (flag.long_name == "help") {
    return ExitOutput{Stream::Out,
                      help_screen(description_.about, name_, description_.usage_arguments,
                                  description_.positionals, description_.flags, style_.out_colour),
                      kStatusShown};
  }
  if (flag.long_name == "version") {
    return ExitOutput{Stream::Out, version_line(description_.command), kStatusShown};
  }
  if (flag.value_name.empty()) return handler.option(flag, std::nullopt);
  if (attached) return handler.option(flag, attached);
  if (index_ + 1 >= words_.size()) return missing_value(flag);
  // The next word is taken whatever it looks like: after "--jobs", a "--help" becomes the value,
  // not an option.
  return handler.option(flag, std::string_view(words_[++index_]));
}

ExitOutput OptionReader::missing_value(const Flag& flag) const {
  // The message shows the long form even when the user typed the short one.
  const std::string option = "--" + std::string(flag.long_name);
  const std::string value = "<" + std::string(flag.value_name) + ">";
  const std::string shown = description_.missing_value_mark == MissingValueMark::WholeOption
                                ? rejection_.invalid(option + " " + value)
                                : option + " " + rejection_.invalid(value);
  return rejection_.reject("a value is required for '" + shown + "' but none was supplied",
                           std::nullopt);
}

}  // namespace front_end
