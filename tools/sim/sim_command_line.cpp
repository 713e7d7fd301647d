/*
 * Parses the simulator's arguments through one table and prints the help from the same table.
 * parse_sim_command_line() walks the words, finds each in kOptions, fetches a value if the entry
 * names one and calls the entry's apply function, which changes settings or output paths or
 * appends a scripted reaction to line.script. The helpers return a result or a message, and the
 * first message ends the parsing through rejected() with exit code 2. Script entries keep their
 * order from the command line.
 */
#include "sim/sim_command_line.hpp"

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "base/result.hpp"

namespace velk_sim {
namespace {

using velk_update::Result;
using velk_update::unexpected;

// An option's effect on the command line, or the message rejecting its value.
using Applied = Result<void, std::string>;

constexpr std::string_view kHelpHead = R"(Usage: velk-sim [OPTIONS]

Simulates a Velk device on a pseudo-terminal. Prints the port to give to
velk-update as the first line of standard output, then runs until SIGINT or
SIGTERM. Requests are counted from 1 (the closing Disable counts too).

Options:
)";

// Option help starts in this column; a longer option name gets a line of its own.
constexpr std::size_t kHelpColumn = 27;

// from_chars accepts no sign, leading space or 0x here and reports overflow, and the end check
// refuses trailing text, so "12ms" and an empty string both fail.
Result<std::uint64_t, std::string> number(std::string_view text, std::string_view option) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return unexpected(fmt::format("{}: not a number: {}", option, text));
  }
  return value;
}

// Bytes are written in hexadecimal with 0x in the help, so that form is
// taken as well as decimal.
Result<std::uint8_t, std::string> byte_value(std::string_view text, std::string_view option) {
  // from_chars does not accept the prefix itself, so it is cut off first: 0xA5 is parsed as A5 in
  // base 16 and gives 165.
  const bool hex = text.starts_with("0x") || text.starts_with("0X");
  const std::string_view digits = hex ? text.substr(2) : text;
  unsigned value = 0;
  const auto [end, ec] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return unexpected(fmt::format("{}: not a number: {}", option, text));
  }
  // The value is parsed into an unsigned, so 256 is read whole and reported as not a byte rather
  // than as not a number.
  if (value > 0xFF) return unexpected(fmt::format("{}: not a byte: {}", option, text));
  return static_cast<std::uint8_t>(value);
}

// Splits at the first colon only, so in 3:8:0xFF the second part is 8:0xFF, which payload_at()
// splits again. Either part may be empty; the callers' own parsing then rejects it. The views
// point into the argument text.
Result<std::pair<std::string_view, std::string_view>, std::string> pair_of(
    std::string_view text, std::string_view option) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) {
    return unexpected(fmt::format("{}: expected A:B", option));
  }
  return std::pair{text.substr(0, colon), text.substr(colon + 1)};
}

// A backslash before anything but r, n, t or x stands for that next character, so a doubled one
// gives a single backslash; a lone backslash at the end is kept.
Result<std::string, std::string> unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'r') {
      out += '\r';
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x') {
      // At most two digits are taken and one is enough: \x4g gives the character 04 and then a g.
      const std::string_view digits = text.substr(i + 1, 2);
      unsigned value = 0;
      const auto [end, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
      if (ec != std::errc() || end == digits.data())
        return unexpected(std::string("bad \\x escape"));
      // i stands on the x, so adding the number of digits read leaves it on the last of them, and
      // the loop's own step moves past.
      i += static_cast<std::size_t>(end - digits.data());
      out += static_cast<char>(value);
    } else {
      out += c;
    }
  }
  return out;
}

// N: `reaction` for request N.
Applied react_at(SimCommandLine& line, std::string_view option, std::string_view value,
                 Reaction reaction) {
  auto n = number(value, option);
  if (!n) return unexpected(std::move(n).error());
  line.script.push_back({static_cast<std::size_t>(*n), Command::Other, std::move(reaction)});
  return {};
}

// N:V: for request N, a reaction made from V.
Applied react_at_with(SimCommandLine& line, std::string_view option, std::string_view value,
                      void (*fill)(Reaction&, std::uint64_t)) {
  // V is converted before N, so with both wrong the message is about V. `fill` is a plain function
  // pointer, which the captureless lambdas in the table convert to.
  auto parts = pair_of(value, option);
  if (!parts) return unexpected(std::move(parts).error());
  auto v = number(parts->second, option);
  if (!v) return unexpected(std::move(v).error());
  auto n = number(parts->first, option);
  if (!n) return unexpected(std::move(n).error());
  Reaction reaction;
  fill(reaction, *v);
  line.script.push_back({static_cast<std::size_t>(*n), Command::Other, std::move(reaction)});
  return {};
}

Applied fail_command(SimCommandLine& line, std::string_view option, std::string_view value) {
  auto parts = pair_of(value, option);
  if (!parts) return unexpected(std::move(parts).error());
  // The request number is left at its default, as this entry names a command instead.
  ScriptedReaction entry;
  if (!parse_command(parts->first, entry.command)) {
    return unexpected(fmt::format("{}: unknown command {}", option, parts->first));
  }
  auto status = number(parts->second, option);
  if (!status) return unexpected(std::move(status).error());
  entry.reaction.status = static_cast<std::uint16_t>(*status);
  line.script.push_back(std::move(entry));
  return {};
}

// N:LEN[:BYTE]
Applied payload_at(SimCommandLine& line, std::string_view option, std::string_view value) {
  auto parts = pair_of(value, option);
  if (!parts) return unexpected(std::move(parts).error());
  const std::string_view rest = parts->second;
  const auto colon = rest.find(':');
  // Without a second colon, find() gives npos and substr(0, npos) is the whole rest, so 3:8 and
  // 3:8:0xFF both yield the length 8.
  auto length = number(rest.substr(0, colon), option);
  if (!length) return unexpected(std::move(length).error());
  Result<std::uint8_t, std::string> fill = std::uint8_t{0xA5};
  if (colon != std::string_view::npos) fill = byte_value(rest.substr(colon + 1), option);
  if (!fill) return unexpected(std::move(fill).error());
  auto n = number(parts->first, option);
  if (!n) return unexpected(std::move(n).error());
  Reaction reaction;
  // Parentheses select the count-and-value constructor, so 3:8 makes eight bytes of 0xA5; braces
  // would mean a list of the two values.
  reaction.payload = std::vector<std::uint8_t>(*length, *fill);
  line.script.push_back({static_cast<std::size_t>(*n), Command::Other, std::move(reaction)});
  return {};
}

// A switch: the option sets one of the device's settings to `value`.
template <bool Options::* member, bool value>
Applied set_option(SimCommandLine& line, std::string_view, std::string_view) {
  // The member is a template argument, so each option gets a plain function of the type the table
  // stores.
  line.options.*member = value;
  return {};
}

// TEXT with escapes: the option sets one of the device's texts to it.
template <std::string Options::* member>
Applied set_text(SimCommandLine& line, std::string_view, std::string_view value) {
  auto text = unescape(value);
  if (!text) return unexpected(std::move(text).error());
  line.options.*member = std::move(*text);
  return {};
}

// A number: the option sets one of the device's settings to it, in `Unit`.
template <auto member, typename Unit>
Applied set_number(SimCommandLine& line, std::string_view option, std::string_view value) {
  auto n = number(value, option);
  if (!n) return unexpected(std::move(n).error());
  // Turns the bare count into a typed value, e.g. 250 given to --hangup-in-console into 250
  // milliseconds.
  line.options.*member = Unit(*n);
  return {};
}

// N: request N gets a reaction with one setting changed.
template <auto member, auto setting>
Applied react_at_with_setting(SimCommandLine& line, std::string_view option,
                              std::string_view value) {
  Reaction reaction;
  // Everything but this one setting keeps its default, which stands for the device's own answer.
  reaction.*member = setting;
  return react_at(line, option, value, std::move(reaction));
}

// FILE: where velk-sim writes something.
template <std::string SimCommandLine::* member>
Applied set_path(SimCommandLine& line, std::string_view, std::string_view value) {
  // Only the name is stored; the file is not opened here, so a bad path goes unnoticed during
  // parsing.
  line.*member = value;
  return {};
}

// One row drives both sides: parsing uses the names, value_name and apply, while sim_help() uses
// the names, value_name and help text.
struct SimOption {
  std::string_view short_name;  // empty when there is none
  std::string_view long_name;
  // This is more than help text: it decides whether the parser consumes the next word.
  std::string_view value_name;  // empty: the option takes no value
  std::string_view help;        // a '\n' continues the help on a line of its own
  // Null only for the help option, which ends the parsing.
  Applied (*apply)(SimCommandLine& line, std::string_view option, std::string_view value);
};

// In the order the help lists them.
constexpr std::array<SimOption, 21> kOptions{{
    {"", "--banner", "TEXT",
     "console banner printed at start (default \"Velk console\\r\\n> \");\n"
     "TEXT understands \\r \\n \\t \\\\ and \\xHH",
     set_text<&Options::banner>},
    {"", "--console-reply", "TEXT", "printed by the console after the byte-mode command",
     set_text<&Options::console_reply>},
    {"", "--endless-console", "", "the console prints forever and never enters byte mode",
     set_option<&Options::endless_console, true>},
    {"", "--hangup-in-console", "MS", "unplug MS milliseconds after the byte-mode command",
     set_number<&Options::hang_up_in_console, std::chrono::milliseconds>},
    {"", "--wire-speed", "", "pace both directions like a 115200-baud 8N1 line",
     set_option<&Options::wire_speed, true>},
    {"", "--no-spin", "",
     "with --wire-speed: sleep through every wait instead of\n"
     "spinning its last 100 us, so that many simulators can\n"
     "share the cores (answers leave some tens of us late)",
     set_option<&Options::spin_waits, false>},
    {"", "--latency-us", "N", "wait N microseconds before every answer",
     set_number<&Options::latency, std::chrono::microseconds>},
    {"", "--fail-request", "N:STATUS", "answer request N with STATUS (no effect on the device)",
     [](SimCommandLine& line, std::string_view option, std::string_view value) {
       return react_at_with(line, option, value, [](Reaction& r, std::uint64_t status) {
         r.status = static_cast<std::uint16_t>(status);
       });
     }},
    {"", "--fail-command", "CMD:STATUS",
     "answer every CMD with STATUS; CMD is erase, write,\n"
     "reset, read, version or disable",
     fail_command},
    {"", "--payload-at", "N:LEN[:BYTE]",
     "answer request N announcing and sending LEN payload\n"
     "bytes, each BYTE (default 0xA5)",
     payload_at},
    {"", "--delay-at", "N:MS", "answer request N after MS milliseconds",
     [](SimCommandLine& line, std::string_view option, std::string_view value) {
       return react_at_with(line, option, value, [](Reaction& r, std::uint64_t ms) {
         r.delay = std::chrono::milliseconds(ms);
       });
     }},
    {"", "--split-at", "N:MS",
     "send the answer header of request N in two pieces of 4\n"
     "bytes, MS milliseconds apart",
     [](SimCommandLine& line, std::string_view option, std::string_view value) {
       return react_at_with(line, option, value, [](Reaction& r, std::uint64_t ms) {
         // The header is 8 bytes long, so this cuts it between the status and the length field.
         r.split_at = 4;
         r.split_pause = std::chrono::milliseconds(ms);
       });
     }},
    {"", "--bad-marker-at", "N", "answer request N with marker 0x00",
     react_at_with_setting<&Reaction::marker, std::uint8_t{0x00}>},
    {"", "--silent-at", "N", "do not answer request N",
     react_at_with_setting<&Reaction::silent, true>},
    {"", "--mute-at", "N", "answer neither request N nor any later one",
     react_at_with_setting<&Reaction::mute, true>},
    {"", "--hangup-at", "N", "unplug on receiving request N",
     react_at_with_setting<&Reaction::hang_up, true>},
    {"", "--region", "FILE",
     "write the update region to FILE when the update is\n"
     "scheduled (RequestReset) and at exit",
     set_path<&SimCommandLine::region_path>},
    {"", "--log", "FILE",
     "one line per request received: kind and sub-code in\n"
     "decimal, e.g. \"6 3\" (EraseSwap), \"6 2 32 32\" (WriteSwap\n"
     "at 32 of 32 bytes), \"5\" (Disable)",
     set_path<&SimCommandLine::log_path>},
    {"", "--received", "FILE",
     "write every byte received, console included, to FILE\n"
     "at exit",
     [](SimCommandLine& line, std::string_view, std::string_view value) -> Applied {
       line.received_path = value;
       // Parsing starts with history off, and a dump of what was received needs the frames kept.
       line.options.keep_history = true;
       return {};
     }},
    {"", "--region-size", "BYTES", "capacity of the update region (default 16777216)",
     set_number<&Options::region_capacity, std::size_t>},
    {"-h", "--help", "", "show this help", nullptr},
}};

// Compares whole words, so abbreviations and the --name=value form are not found. An empty
// short_name has to be excluded, or an empty argument would match the first entry.
const SimOption* find_option(std::string_view word) {
  for (const SimOption& option : kOptions) {
    if (word == option.long_name || (!option.short_name.empty() && word == option.short_name)) {
      return &option;
    }
  }
  return nullptr;
}

SimExit rejected(std::string_view message) {
  return {fmt::format("velk-sim: {}\nTry 'velk-sim --help'.\n", message), 2};
}

}  // namespace

std::variant<SimCommandLine, SimExit> parse_sim_command_line(
    std::span<const std::string_view> args) {
  SimCommandLine line;
  // Set before the options are applied, so that --banner can replace it, even with an empty text.
  line.options.banner = "Velk console\r\n> ";
  // Only the region is ever looked at; a long run must not keep every frame.
  line.options.keep_history = false;
  // Options take effect from left to right: a later one overrides an earlier setting, while
  // scripted reactions pile up in order.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view word = args[i];
    const SimOption* option = find_option(word);
    if (option == nullptr) return rejected(fmt::format("unknown argument {}", word));
    // Help wins over whatever follows it, but a mistake earlier on the line is reported first.
    if (option->apply == nullptr) return SimExit{sim_help(), 0};
    std::string_view value;
    if (!option->value_name.empty()) {
      if (i + 1 >= args.size()) return rejected(fmt::format("{} needs a value", word));
      // The next word is taken as it is, even when it begins with dashes; advancing i keeps it
      // from being read as an option.
      value = args[++i];
    }
    if (Applied applied = option->apply(line, word, value); !applied) {
      return rejected(applied.error());
    }
  }
  return line;
}

std::string sim_help() {
  std::string out(kHelpHead);
  for (const SimOption& option : kOptions) {
    const std::size_t start = out.size();
    out += "  ";
    if (!option.short_name.empty()) {
      out += option.short_name;
      out += ", ";
    }
    out += option.long_name;
    if (!option.value_name.empty()) {
      out += ' ';
      out += option.value_name;
    }
    // At least two spaces between an option and its help.
    const std::size_t width = out.size() - start;
    // "  --log FILE" is 12 wide, so its help follows on the same line after 15 spaces. "
    // --payload-at N:LEN[:BYTE]" is 27 wide, which leaves no room for the gap, so its help starts
    // on the next line.
    if (width + 2 > kHelpColumn) {
      out += '\n';
      out.append(kHelpColumn, ' ');
    } else {
      out.append(kHelpColumn - width, ' ');
    }
    for (const char c : option.help) {
      out += c;
      // Continuation lines are indented here, so the help texts in the table carry only the line
      // breaks.
      if (c == '\n') out.append(kHelpColumn, ' ');
    }
    out += '\n';
  }
  return out;
}

}  // namespace velk_sim
