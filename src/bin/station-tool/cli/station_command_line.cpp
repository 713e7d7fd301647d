/*
 * Decides what one invocation asks for: station settings, or text to print before exiting. A
 * shared option reader walks the words and calls back for each positional and option, and the
 * callbacks collect the values. Checks that involve more than one argument wait until every word
 * has been read, so the order of arguments does not matter. Anything unacceptable becomes a
 * rejection that is returned in place of the settings.
 */
#include "bin/station-tool/cli/station_command_line.hpp"

#include <charconv>

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "bin/front-end/cli/option_reader.hpp"

namespace station_tool {

using front_end::ExitOutput;

namespace {

constexpr std::string_view kUsageArguments = "[OPTIONS] <FIRMWARE>";

// option() below reads a value for the entries with a value name and ignores it for the switches,
// so the table and that method must change together.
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

constexpr front_end::Positional kFirmware[] = {
    {"FIRMWARE", true, "The firmware file, read once at start"},
};

constexpr front_end::CommandDescription kDescription{
    .command = kStationCommandName,
    .about = "Update every Velk device as it is plugged in, and keep a record of each",
    .usage_arguments = kUsageArguments,
    .positionals = kFirmware,
    .flags = kOptions,
    .short_words = front_end::ShortWords::Single,
    .missing_value_mark = front_end::MissingValueMark::ValueName,
};

// Lives for one command line: run() starts the reader with this object as its handler, and the
// reader fills firmware_ and cli_ through the two overrides. A callback returns nothing to go on,
// or an exit output to stop with.
class Decider final : public front_end::OptionHandler {
 public:
  Decider(std::span<const std::string> words, const front_end::OutputStyle& style)
      : reader_(words, kDescription, style), rejection_(reader_.rejection()) {}

  std::variant<StationCli, ExitOutput> run() {
    // Help, version and rejections come back here and win over the checks below, so asking for
    // help does not require a firmware file.
    if (std::optional<ExitOutput> exit = reader_.read(*this)) return std::move(*exit);
    if (!firmware_) {
      return rejection_.reject("the following required arguments were not provided:\n  " +
                                   rejection_.valid("<FIRMWARE>"),
                               std::nullopt);
    }
    // Checked after reading, because --record may follow --skip-flashed.
    if (cli_.skip_flashed && !cli_.record) {
      return rejection_.reject("'" + rejection_.invalid("--skip-flashed") +
                                   "' needs '--record <FILE>': the record tells which boards "
                                   "hold the firmware",
                               std::nullopt);
    }
    cli_.firmware = *firmware_;
    return cli_;
  }

  // Accepts exactly one word. firmware_ is an optional so that "not given yet" stays distinct from
  // any text, and a second word is rejected instead of replacing the first.
  std::optional<ExitOutput> positional(std::string_view word) override {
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

  // Stores one option in cli_. Help and version have no branch here, so the reader must settle
  // them before this call; they carry no value, and the last branches dereference it.
  std::optional<ExitOutput> option(const front_end::Flag& option,
                                   std::optional<std::string_view> value) override {
    if (option.long_name == "json") {
      cli_.json = true;
    } else if (option.long_name == "bell") {
      cli_.bell = true;
    } else if (option.long_name == "skip-flashed") {
      cli_.skip_flashed = true;
    } else if (option.long_name == "jobs" || option.long_name == "count") {
      unsigned number = 0;
      const auto [end, code] =
          std::from_chars(value->data(), value->data() + value->size(), number);
      // Three checks are needed: the code catches overflow and text without leading digits, such
      // as "-1"; the end pointer catches a tail, as in "4x"; and zero is refused separately, since
      // jobs uses 0 internally for "no limit given".
      if (code != std::errc{} || end != value->data() + value->size() || number == 0) {
        return invalid_value(option, *value, ": a whole number of 1 or more");
      }
      if (option.long_name == "jobs") {
        cli_.jobs = number;
      } else {
        cli_.count = number;
      }
    } else if (value->empty() || !velk_update::is_valid_utf8(*value)) {
      return invalid_value(option, *value, "");
    } else {
      (option.long_name == "slots" ? cli_.slots : cli_.record) = std::string(*value);
    }
    return std::nullopt;
  }

 private:
  ExitOutput invalid_value(const front_end::Flag& option, std::string_view value,
                           std::string_view why) const {
    // The value may be the very text refused for not being UTF-8, so it is repaired before it is
    // shown. For --jobs 0 the message reads: invalid value '0' for '--jobs <N>': a whole number of
    // 1 or more.
    return rejection_.reject(fmt::format("invalid value '{}' for '--{} <{}>'{}",
                                         rejection_.invalid(velk_update::to_valid_utf8(value)),
                                         option.long_name, option.value_name, why),
                             std::nullopt);
  }

  // Must be declared before rejection_, which is bound to a reference obtained from this member in
  // the constructor.
  front_end::OptionReader reader_;
  const front_end::RejectionWriter& rejection_;
  std::optional<std::string> firmware_;
  StationCli cli_;
};

}  // namespace

std::variant<StationCli, ExitOutput> decide_station_command_line(
    std::span<const std::string> words, const front_end::OutputStyle& style) {
  // The temporary lasts until run() has returned, and the result is a value that owns its strings.
  return Decider(words, style).run();
}

}  // namespace station_tool
