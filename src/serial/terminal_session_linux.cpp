// Linux shows each process's controlling terminal in /proc/<pid>/stat;
// TIOCGSID and TIOCGPGRP answer only for the caller's own terminal.

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/unique_fd.hpp"
#include "serial/terminal_session.hpp"

namespace velk_update {
namespace {

// The kernel's own encoding of a device number, used for tty_nr and TIOCGDEV:
// minor bits 0-7, major bits 8-19, the rest of the minor from bit 20.
dev_t from_kernel_number(unsigned long number) {
  const unsigned int major_part = static_cast<unsigned int>((number >> 8) & 0xfff);
  const unsigned int minor_part =
      static_cast<unsigned int>((number & 0xff) | ((number >> 12) & 0xfff00));
  return makedev(major_part, minor_part);
}

struct ProcessTerminal {
  long session = 0;
  unsigned long tty_nr = 0;
};

// Fields 6 and 7 of /proc/<pid>/stat. The command name before them is in
// parentheses and may hold blanks and parentheses itself, so the fields are
// counted from the last ')'.
std::optional<ProcessTerminal> read_process_terminal(const char* pid) {
  const std::string path = std::string("/proc/") + pid + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char text[1024];
  const ssize_t n = ::read(fd.get(), text, sizeof text - 1);
  if (n <= 0) return std::nullopt;
  text[n] = '\0';
  const char* after = std::strrchr(text, ')');
  if (after == nullptr) return std::nullopt;
  // state, ppid, pgrp, session, tty_nr
  char* at = const_cast<char*>(after + 1);
  while (*at == ' ') ++at;
  if (*at == '\0') return std::nullopt;
  ++at;  // the state letter
  long fields[4] = {};
  for (long& field : fields) {
    char* end = nullptr;
    field = std::strtol(at, &end, 10);
    if (end == at) return std::nullopt;
    at = end;
  }
  return ProcessTerminal{fields[2], static_cast<unsigned long>(fields[3]) & 0xffffffffUL};
}

// Whether the process still has the terminal open. A daemon that opened it
// without O_NOCTTY (wineserver does, for a Windows program's COM port) keeps it
// as its controlling terminal after closing it, and nothing of it is left on
// the line. Descriptors that cannot be looked at count as open.
bool has_open(const char* pid, dev_t device) {
  const std::string fds = std::string("/proc/") + pid + "/fd";
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(fds.c_str()), ::closedir);
  if (!dir) return errno != ENOENT;
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    struct stat info{};
    const std::string fd = fds + "/" + entry->d_name;
    if (::stat(fd.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<long> session_of_terminal(dev_t device) {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  while (const dirent* entry = ::readdir(proc.get())) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    const std::optional<ProcessTerminal> process = read_process_terminal(entry->d_name);
    if (!process || process->tty_nr == 0) continue;
    if (from_kernel_number(process->tty_nr) == device && has_open(entry->d_name, device)) {
      return process->session;
    }
  }
  return std::nullopt;
}

std::optional<dev_t> underlying_terminal(int fd) {
  unsigned int number = 0;
  if (::ioctl(fd, TIOCGDEV, &number) != 0) return std::nullopt;
  return from_kernel_number(number);
}

}  // namespace velk_update
