/*
 * Decides what a run was asked to do. An option reader walks the words and calls back into a
 * handler, which collects a request or stops with a rejection. Rules that involve two options wait
 * until the reading is over, and the caller gets either the finished request or the output to exit
 * with.
 */
#include "bin/ports-tool/ports_command_line.hpp"

#include <array>

#include "bin/front-end/cli/command_arguments.hpp"
#include "bin/front-end/cli/option_reader.hpp"

namespace ports_tool {

using front_end::ExitOutput;
using front_end::Flag;

namespace {

constexpr std::string_view kAbout =
    "List the serial ports present, in the order velk-update takes them without PORT";

constexpr std::string_view kUsageArguments = "[OPTIONS]";

// A flag added here needs its own branch in option(), which takes whatever is neither json nor all
// for --serial.
inline constexpr std::array<Flag, 5> kPortsFlags{{
    {'\0', "json", "", "Print the listing as JSON"},
    {'\0', "all", "", "Also list ports with no hardware behind them"},
    {'\0', "serial", "SN", "Print the port of the Velk device with USB serial number SN"},
    front_end::kFlags[0],
    front_end::kFlags[1],
}};

constexpr front_end::CommandDescription kDescription{
    .command = kPortsCommandName,
    .about = kAbout,
    .usage_arguments = kUsageArguments,
    .flags = kPortsFlags,
};

class Decider final : public front_end::OptionHandler {
 public:
  Decider(std::span<const std::string> words, const front_end::OutputStyle& style)
      : reader_(words, kDescription, style) {}

  PortsCommandLine run() {
    if (std::optional<ExitOutput> exit = reader_.read(*this)) return std::move(*exit);
    const front_end::RejectionWriter& rejection = reader_.rejection();
    // Checked after all words are read, so the rejection is the same whichever option came first.
    if (request_.json && request_.serial) {
      return rejection.reject("the argument '" + rejection.valid("--serial <SN>") +
                                  "' cannot be used with '" + rejection.valid("--json") + "'",
                              std::nullopt);
    }
    return request_;
  }

  std::optional<ExitOutput> option(const Flag& flag,
                                   std::optional<std::string_view> value) override {
    if (flag.long_name == "json") {
      request_.json = true;
    } else if (flag.long_name == "all") {
      // Reached only by a second --serial: the first left a value in the request. A repeated
      // --json or --all merely sets true again.
      request_.all = true;
    } else if (request_.serial) {
      const front_end::RejectionWriter& rejection = reader_.rejection();
      return rejection.reject(
          "the argument '" + rejection.invalid("--serial <SN>") + "' cannot be used multiple times",
          std::nullopt);
    } else {
      // The value is not tested first: this relies on the reader to supply one for a flag declared
      // with an argument. The copy frees the request from the lifetime of the words.
      request_.serial = std::string(*value);
    }
    return std::nullopt;
  }

  // velk-ports takes no positional words.
  std::optional<ExitOutput> positional(std::string_view word) override {
    return reader_.rejection().reject(reader_.rejection().unexpected(word), std::nullopt);
  }

 private:
  front_end::OptionReader reader_;
  PortsRequest request_;
};

}  // namespace

PortsCommandLine decide_ports_command_line(std::span<const std::string> words,
                                           const front_end::OutputStyle& style) {
  return Decider(words, style).run();
}

}  // namespace ports_tool
