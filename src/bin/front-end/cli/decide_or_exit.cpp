/*
 * Ends the program after writing its last output, and reports which output streams may be
 * coloured.
 */
#include "bin/front-end/cli/decide_or_exit.hpp"

#include <cstdlib>

#include "bin/front-end/platform/terminal.hpp"

namespace front_end {

void exit_with(const ExitOutput& exit) {
  (void)write_whole(exit.stream, exit.text);
  // A failed write leaves this status unchanged.
  std::exit(exit.status);
}

OutputStyle terminal_output_style() {
  return {colour_allowed(Stream::Out), colour_allowed(Stream::Err)};
}

}  // namespace front_end
