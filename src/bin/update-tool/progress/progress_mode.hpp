#pragma once

// What the operator asks for in VELK_PROGRESS:
//
//   unset, empty, "never"  nothing (the default)
//   "auto"                 a status line redrawn in place, when standard error
//                          is a terminal
//   "lines"                a plain line at each further tenth of the image,
//                          whatever standard error is
//
// The words are compared exactly. Any other value counts as "never" and earns
// one warning, written where the log filter's warnings are.

#include <optional>
#include <string>
#include <string_view>

namespace update_tool {

inline constexpr const char* kProgressVariable = "VELK_PROGRESS";

enum class ProgressMode { Never, Auto, Lines };

struct ProgressChoice {
  ProgressMode mode = ProgressMode::Never;
  std::string warning;  // a whole line, empty when the value was understood
};

ProgressChoice parse_progress_mode(std::optional<std::string_view> value);

// Reads the variable from the process environment and writes its warning, if
// any, to standard error at once.
ProgressMode progress_mode_from_environment();

}  // namespace update_tool
