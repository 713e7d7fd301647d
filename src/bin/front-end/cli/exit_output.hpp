#pragma once

// What a command line alone ends the process with: help or version shown, or
// the words refused.

#include <string>

#include "bin/front-end/platform/terminal.hpp"

namespace front_end {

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

}  // namespace front_end
