#include <cstdio>

#include "bin/update-tool/process.hpp"
#include "bin/update-tool/terminal.hpp"

namespace update_tool {

void prepare_process() {
  // Writes to a pipe whose reader has gone fail with an error here; there is
  // no signal to turn off.
}

bool write_standard_output(std::string_view text) {
  std::fflush(stdout);
  // The handle, not the C stream: the line ends in a single line feed, with no
  // carriage return added by text-mode translation.
  return write_whole(Stream::Out, text);
}

}  // namespace update_tool
