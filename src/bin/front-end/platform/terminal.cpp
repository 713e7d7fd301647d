#include "bin/front-end/platform/terminal.hpp"

#include <string>

#include "bin/front-end/platform/os_strings.hpp"

namespace front_end {

std::optional<std::size_t> terminal_columns(Stream stream) {
  return terminal_size(stream).columns;
}

bool colour_wanted(bool terminal, bool no_color, std::optional<std::string_view> term) {
  return terminal && !no_color && term != "dumb";
}

bool colour_allowed(Stream stream) {
  if (!is_terminal(stream)) return false;
  const std::optional<std::string> term = environment_variable("TERM");
  if (!colour_wanted(true, environment_variable("NO_COLOR").has_value(), term)) return false;
  // Help and command-line errors are styled with control sequences only: a
  // console that will not interpret them gets plain text.
  return enable_ansi_styles(stream);
}

}  // namespace front_end
