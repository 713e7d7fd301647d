#pragma once

// Who else has a port open, as /proc shows it: for tests that signal the run
// under test or look at the descriptors it holds.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace velk_update::testing {

struct OpenDescriptor {
  pid_t pid;
  int fd;
};

// Every descriptor through which a process other than this one has `port`
// open. Matched by the file itself, not by the link's text: a process in
// another mount namespace (the station's tests make one, with a devpts
// instance of its own) shows its /dev/pts/3 under the same name.
inline std::vector<OpenDescriptor> descriptors_of_others(const std::string& port) {
  namespace fs = std::filesystem;
  std::vector<OpenDescriptor> found;
  const std::string self = std::to_string(::getpid());
  struct stat wanted{};
  if (::stat(port.c_str(), &wanted) != 0) return found;
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
      struct stat file{};
      // stat, not lstat: it follows the descriptor's link to the file.
      if (::stat(fd.path().c_str(), &file) != 0 || file.st_dev != wanted.st_dev ||
          file.st_ino != wanted.st_ino) {
        continue;
      }
      found.push_back(
          {static_cast<pid_t>(std::stol(pid)), std::stoi(fd.path().filename().string())});
    }
  }
  return found;
}

}  // namespace velk_update::testing
