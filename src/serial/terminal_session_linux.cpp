// Linux shows each process's controlling terminal in /proc/<pid>/stat;
// TIOCGSID and TIOCGPGRP answer only for the caller's own terminal.

#include <sys/ioctl.h>
#include <sys/stat.h>

#include "serial/process_scan.hpp"
#include "serial/terminal_number.hpp"
#include "serial/terminal_session.hpp"

namespace velk_update {

std::optional<long> session_of_terminal(const struct stat& terminal) {
  const ProcessScan scan = scan_processes(std::span(&terminal, 1), ProcessScanOptions{});
  return scan.ports.front().session;
}

std::optional<dev_t> underlying_terminal(int fd) {
  unsigned int number = 0;
  if (::ioctl(fd, TIOCGDEV, &number) != 0) return std::nullopt;
  return from_kernel_number(number);
}

}  // namespace velk_update
