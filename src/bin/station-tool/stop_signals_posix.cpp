#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstring>

#include "bin/station-tool/stop_signals.hpp"
#include "serial/signal_release.hpp"

namespace station_tool {
namespace {

std::atomic<int> requests{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only use lock-free atomics");
static_assert(sizeof(sigset_t) <= 128, "the saved mask must fit");

void count(int signal) {
  // A hang-up leaves no one to wait for: it interrupts at once.
  requests.fetch_add(signal == SIGHUP ? 2 : 1);
}

// The signals that ask the station to stop; every other signal that ends a
// process keeps the handler the process set-up gave it, which gives back every
// port and ends the station as it would velk-update.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

void count_stop_signals() {
  struct sigaction action{};
  action.sa_handler = count;
  sigemptyset(&action.sa_mask);
  // Without SA_RESTART nothing is lost either: the main loop only waits with
  // time-outs.
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) {
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    (void)sigaction(signal, &action, nullptr);
  }
}

int stop_requests() {
  return requests.load();
}

// Workers take none of the signals that end a run: the main thread's
// handlers see them all.
WorkerSignalMask::WorkerSignalMask() {
  const sigset_t set = velk_update::signal_release::ending_signals();
  sigset_t previous;
  (void)pthread_sigmask(SIG_BLOCK, &set, &previous);
  std::memcpy(previous_, &previous, sizeof previous);
}

WorkerSignalMask::~WorkerSignalMask() {
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof previous);
  (void)pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void give_back_all_claims() {
  velk_update::signal_release::release_all();
}

}  // namespace station_tool
