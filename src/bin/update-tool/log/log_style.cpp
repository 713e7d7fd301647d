#include "bin/update-tool/log/log_style.hpp"

#include "bin/front-end/platform/terminal.hpp"

namespace update_tool {

LogStyle parse_log_style(std::optional<std::string_view> value) {
  if (value == "always") return LogStyle::Always;
  if (value == "never") return LogStyle::Never;
  return LogStyle::Auto;
}

LineColour decide_line_colour(LogStyle style, const ColourFacts& facts) {
  switch (style) {
    case LogStyle::Never: return LineColour::Plain;
    case LogStyle::Always: break;
    case LogStyle::Auto:
      if (!front_end::colour_wanted(facts.stderr_terminal, facts.no_color, facts.term)) {
        return LineColour::Plain;
      }
      break;
  }
  if (facts.ansi_accepted) return LineColour::Ansi;
  // A terminal emulator that names itself (a mintty or similar behind the
  // console) understands the sequences even when the console refused them.
  if (style == LogStyle::Auto && facts.term && *facts.term != "dumb" && *facts.term != "cygwin") {
    return LineColour::Ansi;
  }
  return LineColour::ConsoleAttributes;
}

}  // namespace update_tool
