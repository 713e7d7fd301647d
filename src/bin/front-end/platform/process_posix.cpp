#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "bin/front-end/platform/process.hpp"
#include "serial/signal_release.hpp"

namespace front_end {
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

// A signal the parent set to be ignored (nohup, a background job of a
// non-interactive shell) stays ignored.
void give_back_claims_on_signals() {
  struct sigaction action{};
  action.sa_handler = give_back_claims_and_end;
  // One handler at a time: the claims are given back once.
  action.sa_mask = velk_update::signal_release::ending_signals();
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&action.sa_mask, signal) != 1) continue;
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

}  // namespace

// A run ended by Ctrl-C, Ctrl-\ (SIGQUIT), kill, a closed terminal or any
// other signal that would end it gives back the port's lock files and
// exclusive flag (a pseudo-terminal would keep the flag and refuse every later
// run), then ends by the same signal with its default action, a core dump
// included where the system makes one, so the shell sees the status it always
// has. Nothing is sent to the device: the run ends at once, as it would
// without the handler.
void give_back_claims_and_end(int signal) {
  velk_update::signal_release::release_all();
  struct sigaction default_action{};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  (void)sigaction(signal, &default_action, nullptr);
  (void)raise(signal);
  // Blocked while its handler runs: let it end the process here.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  (void)pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
}

void prepare_process() {
  open_standard_descriptors();
  std::signal(SIGPIPE, SIG_IGN);
  give_back_claims_on_signals();
}

}  // namespace front_end
