#pragma once

// The texts that describe the command: the help screen, the version line and
// the usage line shared by help and error texts.

#include <span>
#include <string>
#include <string_view>

#include "bin/front-end/cli/command_arguments.hpp"

namespace front_end {

// The package's version, from CMake's project(); the build defines it.
inline constexpr std::string_view kCommandVersion = VELK_UPDATE_VERSION;

// Every positional in position order, optional ones as [NAME], required ones
// as <NAME>: "[PORT] <BINARY>".
std::string usage_arguments(std::span<const Positional> positionals);

// The positionals' value names as one entry: "<PORT|BINARY>".
std::string joined_usage_arguments(std::span<const Positional> positionals);

// "Usage: NAME ARGUMENTS", without a line feed.
std::string usage_line(std::string_view name, std::string_view arguments, bool colour);

// The whole help screen of a command with these positionals and flags: usage,
// arguments, options, every line ended by a line feed.
std::string help_screen(std::string_view name, std::span<const Positional> positionals,
                        std::span<const Flag> flags, bool colour);

// The same led by `about`, a line saying what the command does, and a blank
// line, with `usage_arguments` on the usage line; no arguments section when
// there are no positionals.
std::string help_screen(std::string_view about, std::string_view name,
                        std::string_view usage_arguments, std::span<const Positional> positionals,
                        std::span<const Flag> flags, bool colour);

// The "Options:" heading and an entry for each flag, every line ended by a
// line feed.
std::string options_section(std::span<const Flag> flags, bool colour);

// The command's own name, a space, the version and a line feed, whatever name
// the program was run by.
std::string version_line(std::string_view command);

}  // namespace front_end
