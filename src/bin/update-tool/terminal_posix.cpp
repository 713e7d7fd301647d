/*
 * Decides from isatty and two environment variables whether a stream takes styled text; a
 * redirected stream is refused before the environment is read, and an unset TERM does not forbid
 * styling.
 */
#include "bin/update-tool/terminal.hpp"

#include <cstdlib>
#include <string_view>

#include <unistd.h>

namespace update_tool {

bool is_terminal(Stream stream) {
  return ::isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool colour_allowed(Stream stream) {
  if (!is_terminal(stream)) return false;
  if (std::getenv("NO_COLOR") != nullptr) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace update_tool
