#include "bin/ports-tool/ports_command_line.hpp"

#include <array>
#include <cstdlib>
#include <vector>

#include "base/utf8.hpp"
#include "bin/front-end/cli/command_arguments.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/invocation_name.hpp"
#include "bin/front-end/cli/rejection_writer.hpp"
#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"

namespace ports_tool {

using front_end::ExitOutput;
using front_end::Flag;
using front_end::kStatusShown;

namespace {

constexpr std::string_view kAbout =
    "List the serial ports present, in the order velk-update takes them without PORT";

constexpr std::string_view kUsageArguments = "[OPTIONS]";

inline constexpr std::array<Flag, 5> kPortsFlags{{
    {'\0', "json", "", "Print the listing as JSON"},
    {'\0', "all", "", "Also list ports with no hardware behind them"},
    {'\0', "serial", "SN", "Print the port of the Velk device with USB serial number SN"},
    front_end::kFlags[0],
    front_end::kFlags[1],
}};

std::string help_screen(std::string_view name, bool colour) {
  std::string out(kAbout);
  out += "\n\n";
  out += front_end::usage_line(name, kUsageArguments, colour);
  out += "\n\n";
  out += front_end::options_section(kPortsFlags, colour);
  return out;
}

class Decider {
 public:
  Decider(std::span<const std::string> words, const front_end::OutputStyle& style)
      : words_(words),
        name_(front_end::invocation_name(words, kPortsCommandName)),
        style_(style),
        rejection_(name_, kUsageArguments, kPortsFlags, style.err_colour) {}

  PortsCommandLine run() {
    bool options_ended = false;
    for (std::size_t i = 1; i < words_.size(); ++i) {
      const std::string_view word = words_[i];
      std::optional<ExitOutput> exit;
      if (!options_ended && word == "--") {
        options_ended = true;
      } else if (!options_ended && word.starts_with("--")) {
        exit = long_option(word, i);
      } else if (!options_ended && word.size() > 1 && word.front() == '-') {
        exit = short_group(word);
      } else {
        exit = rejection_.reject(rejection_.unexpected(word), std::nullopt);
      }
      if (exit) return std::move(*exit);
    }
    if (request_.json && request_.serial) {
      return rejection_.reject("the argument '" + rejection_.valid("--serial <SN>") +
                                   "' cannot be used with '" + rejection_.valid("--json") + "'",
                               std::nullopt);
    }
    return request_;
  }

 private:
  std::optional<ExitOutput> long_option(std::string_view word, std::size_t& index) {
    const std::string_view body = word.substr(2);
    const std::size_t equals = body.find('=');
    const std::string_view option_name = body.substr(0, equals);
    const std::string shown = "--" + velk_update::to_valid_utf8(option_name);
    for (const Flag& flag : kPortsFlags) {
      if (option_name != flag.long_name) continue;
      if (!flag.value_name.empty()) {
        return take_value(flag, equals == std::string_view::npos
                                    ? next_word(index)
                                    : std::optional<std::string>(body.substr(equals + 1)));
      }
      if (equals == std::string_view::npos) return act(flag);
      return rejection_.reject(
          "unexpected value '" +
              rejection_.invalid(velk_update::to_valid_utf8(body.substr(equals + 1))) + "' for '" +
              shown + "' found; the flag takes no value",
          std::nullopt);
    }
    return rejection_.reject(rejection_.unexpected(shown), rejection_.closest_note(option_name));
  }

  std::optional<std::string> next_word(std::size_t& index) const {
    if (index + 1 >= words_.size()) return std::nullopt;
    return words_[++index];
  }

  // --serial is the only option with a value.
  std::optional<ExitOutput> take_value(const Flag& flag, std::optional<std::string> value) {
    const std::string shown =
        "--" + std::string(flag.long_name) + " <" + std::string(flag.value_name) + ">";
    if (!value) {
      return rejection_.reject(
          "a value is required for '" + rejection_.invalid(shown) + "' but none was supplied",
          std::nullopt);
    }
    if (request_.serial) {
      return rejection_.reject(
          "the argument '" + rejection_.invalid(shown) + "' cannot be used multiple times",
          std::nullopt);
    }
    request_.serial = std::move(value);
    return std::nullopt;
  }

  std::optional<ExitOutput> short_group(std::string_view word) {
    const velk_update::CodePoint letter = velk_update::decode_at(word, 1);
    for (const Flag& flag : kPortsFlags) {
      if (flag.short_name != '\0' && letter.valid &&
          letter.value == static_cast<char32_t>(flag.short_name)) {
        return act(flag);
      }
    }
    return rejection_.reject(rejection_.unexpected(word.substr(0, 1 + letter.length)),
                             std::nullopt);
  }

  std::optional<ExitOutput> act(const Flag& flag) {
    if (flag.long_name == "json") {
      request_.json = true;
      return std::nullopt;
    }
    if (flag.long_name == "all") {
      request_.all = true;
      return std::nullopt;
    }
    if (flag.short_name == 'h') {
      return ExitOutput{front_end::Stream::Out, help_screen(name_, style_.out_colour),
                        kStatusShown};
    }
    return ExitOutput{front_end::Stream::Out, front_end::version_line(kPortsCommandName),
                      kStatusShown};
  }

  std::span<const std::string> words_;
  std::string name_;
  front_end::OutputStyle style_;
  front_end::RejectionWriter rejection_;
  PortsRequest request_;
};

}  // namespace

PortsCommandLine decide_ports_command_line(std::span<const std::string> words,
                                           const front_end::OutputStyle& style) {
  return Decider(words, style).run();
}

PortsRequest parse_ports_command_line(int argc, char** argv) {
  const std::vector<std::string> words = front_end::command_line_words(argc, argv);
  const front_end::OutputStyle style{front_end::colour_allowed(front_end::Stream::Out),
                                     front_end::colour_allowed(front_end::Stream::Err)};
  PortsCommandLine decided = decide_ports_command_line(words, style);
  if (PortsRequest* request = std::get_if<PortsRequest>(&decided)) return std::move(*request);
  // As in velk-update: the status stays the one the outcome names, whatever
  // the write gives.
  const ExitOutput& exit = std::get<ExitOutput>(decided);
  (void)front_end::write_whole(exit.stream, exit.text);
  std::exit(exit.status);
}

}  // namespace ports_tool
