#include "bin/update-tool/platform/terminal.hpp"
#include "bin/update-tool/platform/os_strings.hpp"

namespace update_tool {

bool colour_allowed(Stream stream) {
  if (!is_terminal(stream)) return false;
  if (environment_variable("NO_COLOR")) return false;
  if (environment_variable("TERM") == "dumb") return false;
  // Help and command-line errors are styled with control sequences only: a
  // console that will not interpret them gets plain text.
  return enable_ansi_styles(stream);
}

}  // namespace update_tool
