#include "bin/ports-tool/ports_command_line.hpp"

#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"
#include "bin/front-end/cli/closest_flag.hpp"
#include "bin/front-end/cli/command_arguments.hpp"
#include "bin/front-end/cli/error_text.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/invocation_name.hpp"
#include "bin/front-end/cli/style.hpp"
#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"

namespace ports_tool {

using update_tool::ExitOutput;
using update_tool::kStatusRejected;
using update_tool::kStatusShown;
using update_tool::Style;
using update_tool::styled;

namespace {

constexpr std::string_view kAbout =
    "List the serial ports present, in the order velk-update takes them without PORT";

std::string help_screen(std::string_view name, bool colour) {
  std::string out(kAbout);
  out += "\n\n";
  out += update_tool::usage_line(name, "", colour);
  out += "\n\n";
  out += update_tool::options_section(update_tool::kFlags, colour);
  return out;
}

class Decider {
 public:
  Decider(std::span<const std::string> words, const update_tool::OutputStyle& style)
      : words_(words),
        name_(update_tool::invocation_name(words, kPortsCommandName)),
        style_(style) {}

  std::optional<ExitOutput> run() const {
    bool options_ended = false;
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const std::string_view word = words_[i];
      if (!options_ended && word == "--") {
        options_ended = true;
      } else if (!options_ended && word.starts_with("--")) {
        return long_option(word);
      } else if (!options_ended && word.size() > 1 && word.front() == '-') {
        return short_group(word);
      } else {
        return reject(unexpected(word), std::nullopt);
      }
    }
    return std::nullopt;
  }

 private:
  ExitOutput long_option(std::string_view word) const {
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view option_name = body.substr(0, equals);
    const std::string shown = "--" + velk_update::to_valid_utf8(option_name);
    for (const update_tool::Flag& flag : update_tool::kFlags) {
      if (option_name != flag.long_name) continue;
      if (equals == std::string_view::npos) return act(flag);
      return reject("unexpected value '" +
                        invalid(velk_update::to_valid_utf8(body.substr(equals + 1))) + "' for '" +
                        shown + "' found; the flag takes no value",
                    std::nullopt);
    }
    return reject(unexpected(shown), closest_note(option_name));
  }

  ExitOutput short_group(std::string_view word) const {
    const velk_update::CodePoint letter = velk_update::decode_at(word, 1);
    for (const update_tool::Flag& flag : update_tool::kFlags) {
      if (letter.valid && letter.value == static_cast<char32_t>(flag.short_name)) {
        return act(flag);
      }
    }
    return reject(unexpected("-" + velk_update::to_valid_utf8(word.substr(1, letter.length))),
                  std::nullopt);
  }

  ExitOutput act(const update_tool::Flag& flag) const {
    if (flag.short_name == 'h')
      return {update_tool::Stream::Out, help_screen(name_, style_.out_colour), kStatusShown};
    return {update_tool::Stream::Out, update_tool::version_line(kPortsCommandName), kStatusShown};
  }

  // "argument '--help' exists" for a near miss; nothing otherwise (there are
  // no values to pass, so no advice about "--").
  std::optional<std::string> closest_note(std::string_view option_name) const {
    const update_tool::Flag* closest = update_tool::closest_flag(option_name, update_tool::kFlags);
    if (closest == nullptr) return std::nullopt;
    return "argument '" +
           styled(Style::Valid, "--" + std::string(closest->long_name), style_.err_colour) +
           "' exists";
  }

  std::string unexpected(std::string_view word) const {
    return "unexpected argument '" + invalid(velk_update::to_valid_utf8(word)) + "' found";
  }

  std::string invalid(std::string_view text) const {
    return styled(Style::Invalid, text, style_.err_colour);
  }

  ExitOutput reject(std::string message, std::optional<std::string> note) const {
    const update_tool::CommandLineError error{std::move(message), std::move(note), std::string()};
    return {update_tool::Stream::Err, update_tool::error_text(error, name_, style_.err_colour),
            kStatusRejected};
  }

  std::span<const std::string> words_;
  std::string name_;
  update_tool::OutputStyle style_;
};

}  // namespace

std::optional<ExitOutput> decide_ports_command_line(std::span<const std::string> words,
                                                    const update_tool::OutputStyle& style) {
  return Decider(words, style).run();
}

void parse_ports_command_line(int argc, char** argv) {
  const std::vector<std::string> words = update_tool::command_line_words(argc, argv);
  const update_tool::OutputStyle style{update_tool::colour_allowed(update_tool::Stream::Out),
                                       update_tool::colour_allowed(update_tool::Stream::Err)};
  const std::optional<ExitOutput> exit = decide_ports_command_line(words, style);
  if (!exit) return;
  // As in velk-update: the status stays the one the outcome names, whatever
  // the write gives.
  (void)update_tool::write_whole(exit->stream, exit->text);
  std::exit(exit->status);
}

}  // namespace ports_tool
