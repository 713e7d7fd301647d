#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include "bin/update-tool/process.hpp"

namespace update_tool {

void prepare_process() {
  std::signal(SIGPIPE, SIG_IGN);
}

bool write_standard_output(std::string_view text) {
  std::fflush(stdout);
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace update_tool
