#pragma once

// A child process that holds something the way another program would (a port
// open, a session on a terminal, many descriptors) until the test is done with
// it: it closes what it inherited but one descriptor the test names (a
// pseudo-terminal's master, say), takes the name given, runs its set-up and
// waits until killed. Only async-signal-safe calls belong in the set-up: the
// test process may have threads.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace velk_update::testing {

class HoldingChild {
 public:
  HoldingChild(const std::string& name, int keep, const std::function<bool()>& setup) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keep && fd != ready[1]) ::close(fd);
      }
      ::prctl(PR_SET_NAME, name.c_str());
      const char ok = setup() ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ready_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~HoldingChild() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HoldingChild(const HoldingChild&) = delete;
  HoldingChild& operator=(const HoldingChild&) = delete;

  // Whether the set-up succeeded and the child now holds what it took.
  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace velk_update::testing
