#pragma once

// The command line: velk-update [PORT] <BINARY>, plus -h/--help and
// -V/--version. Deciding what a command line means is kept apart from writing
// the outcome and ending the process, so every outcome can be checked without
// starting one.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/invocation_name.hpp"
#include "bin/front-end/cli/output_style.hpp"

namespace update_tool {

struct Cli {
  std::optional<std::string> port;  // absent: the port is found automatically
  std::filesystem::path binary;     // never empty

  friend bool operator==(const Cli&, const Cli&) = default;
};

using ParseOutcome = std::variant<Cli, front_end::ExitOutput>;

// Decides what the command-line words mean. `words` are all of them, the
// program's own name as invoked first. Never touches the process.
ParseOutcome decide_command_line(std::span<const std::string> words,
                                 const front_end::OutputStyle& style);

// Returns the parsed command line, or writes help, the version line or an
// error text, flushes both standard streams and ends the process (status 0
// for help and version, 2 for a rejected command line).
Cli parse_command_line(int argc, char** argv);

}  // namespace update_tool
