#pragma once

// Who else has a port open, as /proc shows it: for tests that signal the run
// under test or look at the descriptors it holds.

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
// open (the path as the descriptor's link in /proc names it).
inline std::vector<OpenDescriptor> descriptors_of_others(const std::string& port) {
  namespace fs = std::filesystem;
  std::vector<OpenDescriptor> found;
  const std::string self = std::to_string(::getpid());
  std::error_code ec;
  for (const auto& proc : fs::directory_iterator("/proc", ec)) {
    const std::string pid = proc.path().filename().string();
    if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code fd_ec;
    for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fd_ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd.path(), link_ec) != port) continue;
      found.push_back(
          {static_cast<pid_t>(std::stol(pid)), std::stoi(fd.path().filename().string())});
    }
  }
  return found;
}

}  // namespace velk_update::testing
