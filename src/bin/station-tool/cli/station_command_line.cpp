#include "bin/station-tool/cli/station_command_line.hpp"

#include <charconv>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/front-end/cli/invocation_name.hpp"
#include "bin/front-end/cli/rejection_writer.hpp"
#include "bin/front-end/cli/style.hpp"
#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"

namespace station_tool {

using front_end::ExitOutput;
using front_end::Stream;
using front_end::Style;
using front_end::styled;

namespace {

constexpr std::string_view kUsageArguments = "[OPTIONS] <FIRMWARE>";

constexpr front_end::Flag kOptions[] = {
    {'j', "jobs", "N", "Update at most N devices at once [default: every device present]"},
    {'r', "record", "FILE", "Append a line for each finished update to FILE (CSV)"},
    {'\0', "skip-flashed", "",
     "Leave a board alone when the record has a done line of its serial number with this "
     "firmware"},
    {'n', "count", "N", "Stop after N boards are done"},
    {'\0', "slots", "FILE", "Name the sockets: lines of a USB port path and a name (1-1.3 A1)"},
    {'\0', "json", "", "Write the events as JSON lines instead of the screen or plain lines"},
    {'\0', "bell", "", "Ring the terminal's bell for each failed update"},
    {'h', "help", "", "Print help"},
    {'V', "version", "", "Print version"},
};

std::string help_screen(std::string_view name, bool colour) {
  std::string out = "Update every Velk device as it is plugged in, and keep a record of each\n\n";
  out += front_end::usage_line(name, kUsageArguments, colour);
  out += "\n\n";
  out += styled(Style::Header, "Arguments:", colour);
  out += "\n  <FIRMWARE>  The firmware file, read once at start\n\n";
  out += front_end::options_section(kOptions, colour);
  return out;
}

class Decider {
 public:
  Decider(std::span<const std::string> words, const front_end::OutputStyle& style)
      : words_(words),
        name_(front_end::invocation_name(words, kStationCommandName)),
        style_(style),
        rejection_(name_, kUsageArguments, kOptions, style.err_colour) {}

  std::variant<StationCli, ExitOutput> run() {
    bool options_ended = false;
    for (index_ = 1; index_ < words_.size(); ++index_) {
      const std::string_view word = words_[index_];
      std::optional<ExitOutput> exit;
      if (!options_ended && word == "--") {
        options_ended = true;
      } else if (!options_ended && word.starts_with("--")) {
        exit = long_option(word.substr(2));
      } else if (!options_ended && word.size() > 1 && word.front() == '-') {
        exit = short_option(word);
      } else {
        exit = positional(word);
      }
      if (exit) return *exit;
    }
    if (!firmware_) {
      return rejection_.reject("the following required arguments were not provided:\n  " +
                                   rejection_.valid("<FIRMWARE>"),
                               std::nullopt);
    }
    if (cli_.skip_flashed && !cli_.record) {
      return rejection_.reject("'" + rejection_.invalid("--skip-flashed") +
                                   "' needs '--record <FILE>': the record tells which boards "
                                   "hold the firmware",
                               std::nullopt);
    }
    cli_.firmware = *firmware_;
    return cli_;
  }

 private:
  std::optional<ExitOutput> positional(std::string_view word) {
    if (firmware_) return rejection_.reject(rejection_.unexpected(word), std::nullopt);
    if (word.empty()) {
      return rejection_.reject("a value is required for '" + rejection_.invalid("<FIRMWARE>") +
                                   "' but none was supplied",
                               std::nullopt);
    }
    if (!velk_update::is_valid_utf8(word)) {
      return rejection_.reject("invalid UTF-8 was detected in one or more arguments", std::nullopt);
    }
    firmware_ = std::string(word);
    return std::nullopt;
  }

  std::optional<ExitOutput> long_option(std::string_view body) {
    const std::size_t equals = body.find('=');
    const std::string_view option_name = body.substr(0, equals);
    const std::optional<std::string_view> attached =
        equals == std::string_view::npos ? std::nullopt : std::optional(body.substr(equals + 1));
    for (const front_end::Flag& option : kOptions) {
      if (option_name != option.long_name) continue;
      if (option.value_name.empty() && attached) {
        return rejection_.reject(
            "unexpected value '" + rejection_.invalid(velk_update::to_valid_utf8(*attached)) +
                "' for '--" + std::string(option_name) + "' found; the flag takes no value",
            std::nullopt);
      }
      return apply(option, attached);
    }
    const std::string shown = "--" + velk_update::to_valid_utf8(option_name);
    return rejection_.reject(rejection_.unexpected(shown), rejection_.closest_note(option_name));
  }

  std::optional<ExitOutput> short_option(std::string_view word) {
    for (const front_end::Flag& option : kOptions) {
      if (option.short_name == '\0' || word[1] != option.short_name) continue;
      std::optional<std::string_view> attached;
      if (word.size() > 2) {
        if (option.value_name.empty()) {
          return rejection_.reject(rejection_.unexpected(fmt::format("-{}", word.substr(2))),
                                   std::nullopt);
        }
        attached = word.substr(2);
      }
      return apply(option, attached);
    }
    const velk_update::CodePoint letter = velk_update::decode_at(word, 1);
    return rejection_.reject(rejection_.unexpected(word.substr(0, 1 + letter.length)),
                             std::nullopt);
  }

  std::optional<ExitOutput> apply(const front_end::Flag& option,
                                  std::optional<std::string_view> attached) {
    if (option.long_name == "help") {
      return ExitOutput{Stream::Out, help_screen(name_, style_.out_colour),
                        front_end::kStatusShown};
    }
    if (option.long_name == "version") {
      return ExitOutput{Stream::Out, front_end::version_line(kStationCommandName),
                        front_end::kStatusShown};
    }
    if (option.long_name == "json") {
      cli_.json = true;
      return std::nullopt;
    }
    if (option.long_name == "bell") {
      cli_.bell = true;
      return std::nullopt;
    }
    if (option.long_name == "skip-flashed") {
      cli_.skip_flashed = true;
      return std::nullopt;
    }
    const std::string shown = fmt::format("<{}>", option.value_name);
    std::string_view value;
    if (attached) {
      value = *attached;
    } else if (index_ + 1 < words_.size()) {
      value = words_[++index_];
    } else {
      return rejection_.reject("a value is required for '--" + std::string(option.long_name) + " " +
                                   rejection_.invalid(shown) + "' but none was supplied",
                               std::nullopt);
    }
    if (option.long_name == "jobs" || option.long_name == "count") {
      unsigned number = 0;
      const auto [end, code] = std::from_chars(value.data(), value.data() + value.size(), number);
      if (code != std::errc{} || end != value.data() + value.size() || number == 0) {
        return rejection_.reject("invalid value '" +
                                     rejection_.invalid(velk_update::to_valid_utf8(value)) +
                                     "' for '--" + std::string(option.long_name) + " " + shown +
                                     "': a whole number of 1 or more",
                                 std::nullopt);
      }
      if (option.long_name == "jobs") {
        cli_.jobs = number;
      } else {
        cli_.count = number;
      }
      return std::nullopt;
    }
    if (value.empty() || !velk_update::is_valid_utf8(value)) {
      return rejection_.reject("invalid value '" +
                                   rejection_.invalid(velk_update::to_valid_utf8(value)) +
                                   "' for '--" + std::string(option.long_name) + " " + shown + "'",
                               std::nullopt);
    }
    (option.long_name == "slots" ? cli_.slots : cli_.record) = std::string(value);
    return std::nullopt;
  }

  std::span<const std::string> words_;
  std::string name_;
  front_end::OutputStyle style_;
  front_end::RejectionWriter rejection_;
  std::size_t index_ = 1;
  std::optional<std::string> firmware_;
  StationCli cli_;
};

}  // namespace

std::variant<StationCli, ExitOutput> decide_station_command_line(
    std::span<const std::string> words, const front_end::OutputStyle& style) {
  return Decider(words, style).run();
}

StationCli parse_station_command_line(int argc, char** argv) {
  const std::vector<std::string> words = front_end::command_line_words(argc, argv);
  const front_end::OutputStyle style{front_end::colour_allowed(Stream::Out),
                                     front_end::colour_allowed(Stream::Err)};
  auto decided = decide_station_command_line(words, style);
  if (auto* cli = std::get_if<StationCli>(&decided)) return std::move(*cli);
  const auto& exit = std::get<ExitOutput>(decided);
  (void)front_end::write_whole(exit.stream, exit.text);
  std::exit(exit.status);
}

}  // namespace station_tool
