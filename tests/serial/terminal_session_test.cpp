// Sessions found by their controlling terminal, on pseudo-terminals, against
// processes whose names imitate the fields that follow them.

#include "serial/terminal_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "base/unique_fd.hpp"
#include "sim/pty.hpp"
#include "support/unanswered_ioctl.hpp"

namespace velk_update {
namespace {

// A child that names itself `name` and, with `terminal`, leads a session on
// it, keeping it open or not; it waits until killed.
class Child {
 public:
  Child(const std::string& name, const std::string& terminal, bool keep_open = true) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Nothing of the test's own: its pseudo-terminals stay with it.
      for (int fd = 3; fd < 1024; ++fd) {
        if (fd != ready[1]) ::close(fd);
      }
      if (!terminal.empty()) {
        const int fd = ::setsid() < 0 ? -1 : ::open(terminal.c_str(), O_RDWR);
        if (fd < 0) ::_exit(1);
        if (!keep_open) ::close(fd);
      }
      ::prctl(PR_SET_NAME, name.c_str());
      (void)!::write(ready[1], "x", 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    ready_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool ready() const { return ready_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

struct stat node_of(const std::string& path) {
  struct stat info{};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info;
}

dev_t device_of(const std::string& path) {
  return node_of(path).st_rdev;
}

TEST(TerminalSession, FoundByTheTerminalFieldAfterTheNameWhateverTheNameHolds) {
  auto held = velk_sim::Pty::open();
  auto free = velk_sim::Pty::open();
  ASSERT_TRUE(held && free);
  const dev_t free_device = device_of(free->port());
  ASSERT_LT(minor(free_device), 256u);
  // Read from the first ')', these names would show the session without its
  // terminal, and a terminal for the process that has none.
  const Child leader(") R 1 1 1 0", held->port());
  const Child impostor(")R 1 1 1 " + std::to_string(major(free_device) << 8 | minor(free_device)),
                       "");
  ASSERT_TRUE(leader.ready() && impostor.ready());

  EXPECT_EQ(session_of_terminal(node_of(held->port())), leader.pid());
  EXPECT_EQ(session_of_terminal(node_of(free->port())), std::nullopt);
}

TEST(TerminalSession, ATerminalItsSessionNoLongerHasOpenIsNoOnesTerminal) {
  // As wineserver leaves a Windows program's COM port once the program ends.
  auto pty = velk_sim::Pty::open();
  ASSERT_TRUE(pty);
  const Child daemon("daemon", pty->port(), false);
  ASSERT_TRUE(daemon.ready());
  EXPECT_EQ(session_of_terminal(node_of(pty->port())), std::nullopt);
}

TEST(TerminalSession, TheTerminalBehindADescriptor) {
  auto pty = velk_sim::Pty::open();
  ASSERT_TRUE(pty);
  const UniqueFd fd(::open(pty->port().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(fd);
  // Under qemu's user-mode emulator the terminal behind a descriptor cannot
  // be told.
  unsigned int device = 0;
  if (::ioctl(fd.get(), TIOCGDEV, &device) != 0 && testing::unanswered_ioctl(errno)) {
    GTEST_SKIP() << "TIOCGDEV is not answered here";
  }
  EXPECT_EQ(underlying_terminal(fd.get()), device_of(pty->port()));
  const UniqueFd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  EXPECT_EQ(underlying_terminal(null.get()), std::nullopt);
}

}  // namespace
}  // namespace velk_update
