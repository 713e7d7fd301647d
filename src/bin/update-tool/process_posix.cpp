/*
 * Makes writes to a closed pipe fail with EPIPE, and flushes stdio before writing output whole.
 */
#include <csignal>
#include <cstdio>

#include "bin/update-tool/process.hpp"
#include "bin/update-tool/terminal.hpp"

namespace update_tool {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool write_standard_output(std::string_view text) {
  std::fflush(stdout);
  return write_whole(Stream::Out, text);
}

}  // namespace update_tool
