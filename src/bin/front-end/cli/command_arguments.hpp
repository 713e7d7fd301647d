#pragma once

// What a command of the package accepts, in definition order: its positional
// values and its flags. Help screens, usage lines and the suggestion for a
// mistyped option are laid out from such tables.

#include <array>
#include <string_view>

namespace front_end {

struct Positional {
  std::string_view value_name;
  bool required;
  std::string_view help;
};

// An option: a short name ('\0' for none), a long name, and for an option
// that takes a value, the value's name as help and usage show it.
struct Flag {
  char short_name;
  std::string_view long_name;
  std::string_view value_name;  // empty: the option takes no value
  std::string_view help;
};

// -h/--help and -V/--version, which every program of the package takes.
inline constexpr std::array<Flag, 2> kFlags{{
    {'h', "help", "", "Print help"},
    {'V', "version", "", "Print version"},
}};

}  // namespace front_end
