#pragma once

// velk-update's command: its name and its positional values, in definition
// order. Its flags are the package's help and version flags.

#include <array>
#include <string_view>

#include "bin/front-end/cli/command_arguments.hpp"

namespace update_tool {

inline constexpr std::string_view kCommandName = "velk-update";

inline constexpr std::array<front_end::Positional, 2> kPositionals{{
    {"PORT", false, "Name of serial port to use"},
    {"BINARY", true, "Firmware binary to send"},
}};

}  // namespace update_tool
