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

#include "bin/update-tool/platform/terminal.hpp"

namespace update_tool {

struct Cli {
  std::optional<std::string> port;  // absent: the port is found automatically
  std::filesystem::path binary;     // never empty

  friend bool operator==(const Cli&, const Cli&) = default;
};

// Whether styled output may be written to each standard stream.
struct OutputStyle {
  bool out_colour = false;
  bool err_colour = false;
};

// The statuses a command line alone ends the process with: help or version
// shown, or the words refused.
inline constexpr int kStatusShown = 0;
inline constexpr int kStatusRejected = 2;

// Help, version or a rejection: the text to write, where, and the status the
// process then ends with.
struct ExitOutput {
  Stream stream;
  std::string text;
  int status;

  friend bool operator==(const ExitOutput&, const ExitOutput&) = default;
};

using ParseOutcome = std::variant<Cli, ExitOutput>;

// The last path component of the first word, when it is a usable name (valid
// UTF-8, not "." or ".."); `fallback` otherwise.
std::string invocation_name(std::span<const std::string> words, std::string_view fallback);

// Decides what the command-line words mean. `words` are all of them, the
// program's own name as invoked first. Never touches the process.
ParseOutcome decide_command_line(std::span<const std::string> words, const OutputStyle& style);

// Returns the parsed command line, or writes help, the version line or an
// error text, flushes both standard streams and ends the process (status 0
// for help and version, 2 for a rejected command line).
Cli parse_command_line(int argc, char** argv);

}  // namespace update_tool
