#pragma once

// velk-ports' command line: `velk-ports [--json] [--all] [--serial SN]`, plus
// -h/--help and -V/--version, no positional words. Help, version and
// rejections are written in velk-update's forms, from the same pieces.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/output_style.hpp"

namespace ports_tool {

inline constexpr std::string_view kPortsCommandName = "velk-ports";

// What a run is asked for.
struct PortsRequest {
  bool json = false;  // the listing as one JSON document
  bool all = false;   // ports with no hardware behind them too
  // Only the port of the Velk device with this USB serial number.
  std::optional<std::string> serial;

  friend bool operator==(const PortsRequest&, const PortsRequest&) = default;
};

using PortsCommandLine = std::variant<PortsRequest, front_end::ExitOutput>;

// The request, or help, the version line or a rejection. `words` are all of
// them, the program's name as invoked first. main hands it to
// front_end::decide_or_exit.
PortsCommandLine decide_ports_command_line(std::span<const std::string> words,
                                           const front_end::OutputStyle& style);

}  // namespace ports_tool
