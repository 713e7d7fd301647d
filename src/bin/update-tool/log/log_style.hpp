#pragma once

// Whether log lines are coloured: the operator's choice of style, and in
// automatic mode what standard error and the environment allow.

#include <optional>
#include <string_view>

namespace update_tool {

enum class LogStyle { Auto, Always, Never };

// "always" and "never" exactly; anything else, or nothing, is automatic.
LogStyle parse_log_style(std::optional<std::string_view> value);

enum class LineColour {
  Plain,              // no colour
  Ansi,               // SGR control sequences in the text
  ConsoleAttributes,  // a console that refuses control sequences: its text attributes
};

struct ColourFacts {
  bool stderr_terminal = false;
  // Control sequences written to standard error are interpreted or passed on
  // unchanged; false only for a console that refused to interpret them.
  bool ansi_accepted = true;
  std::optional<std::string_view> term;  // TERM, absent when unset
  bool no_color = false;                 // NO_COLOR set, whatever its value
};

LineColour decide_line_colour(LogStyle style, const ColourFacts& facts);

}  // namespace update_tool
