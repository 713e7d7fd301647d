#pragma once

// The texts that describe the command: the help screen, the version line and
// the usage line shared by help and error texts.

#include <string>
#include <string_view>

#include "bin/update-tool/cli/command.hpp"

namespace update_tool {

// Every positional in position order, optional ones as [NAME], required ones
// as <NAME>: "[PORT] <BINARY>".
std::string usage_arguments();

// The positionals' value names as one entry: "<PORT|BINARY>".
std::string joined_usage_arguments();

// "Usage: NAME ARGUMENTS", without a line feed.
std::string usage_line(std::string_view name, std::string_view arguments, bool colour);

// The whole help screen, every line ended by a line feed.
std::string help_screen(std::string_view name, bool colour);

// The "Options:" heading and the -h/--help and -V/--version entries, every
// line ended by a line feed.
std::string options_section(bool colour);

// The command's name ("velk-update" unless another program of the package
// asks), a space, the version and a line feed, whatever name the program was
// run by.
std::string version_line(std::string_view command = kCommandName);

}  // namespace update_tool
