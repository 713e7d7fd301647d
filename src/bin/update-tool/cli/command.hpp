#pragma once

// What the command accepts, in definition order. The help screen and the
// usage lines are laid out from these tables.

#include <array>
#include <string_view>

namespace update_tool {

inline constexpr std::string_view kCommandName = "velk-update";
// The project's version, from CMake's project(); the build defines it.
inline constexpr std::string_view kCommandVersion = VELK_UPDATE_VERSION;

struct Positional {
  std::string_view value_name;
  bool required;
  std::string_view help;
};

inline constexpr std::array<Positional, 2> kPositionals{{
    {"PORT", false, "Name of serial port to use"},
    {"BINARY", true, "Firmware binary to send"},
}};

struct Flag {
  char short_name;
  std::string_view long_name;
  std::string_view help;
};

inline constexpr std::array<Flag, 2> kFlags{{
    {'h', "help", "Print help"},
    {'V', "version", "Print version"},
}};

}  // namespace update_tool
