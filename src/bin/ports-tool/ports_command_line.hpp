#pragma once

// velk-ports' command line: `velk-ports [-h|--help] [-V|--version]`, no
// positional words. Help, version and rejections are written in velk-update's
// forms, from the same pieces.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/output_style.hpp"

namespace ports_tool {

inline constexpr std::string_view kPortsCommandName = "velk-ports";

// Help, the version line or a rejection; nothing when the ports are to be
// listed. `words` are all of them, the program's name as invoked first.
std::optional<update_tool::ExitOutput> decide_ports_command_line(
    std::span<const std::string> words, const update_tool::OutputStyle& style);

// Returns when the ports are to be listed; otherwise writes help, the version
// line or the rejection and ends the process (status 0, or 2 for a rejected
// command line).
void parse_ports_command_line(int argc, char** argv);

}  // namespace ports_tool
