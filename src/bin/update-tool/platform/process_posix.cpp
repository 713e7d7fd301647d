#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "bin/update-tool/platform/process.hpp"

namespace update_tool {
namespace {

// A closed standard descriptor would be handed to the next file opened: the
// firmware file, then the serial port, whose device would then receive the
// log lines or the completion line, and be read as standard input.
void open_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, the ones below it being open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      (void)dup2(null, fd);
      (void)::close(null);
    }
  }
}

}  // namespace

void prepare_process() {
  open_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace update_tool
