#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "bin/front-end/platform/process.hpp"
#include "bin/station-tool/loop/stop_signals.hpp"
#include "serial/signal_release.hpp"

namespace station_tool {
namespace {

std::atomic<int> requests{0};
// The ending signal noted; kNone while none came, kNotNoting before the
// station looks and once it stopped looking.
constexpr int kNone = 0;
constexpr int kNotNoting = -1;
std::atomic<int> ending{kNotNoting};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only use lock-free atomics");
static_assert(sizeof(sigset_t) <= 128, "the saved mask must fit");

void count(int signal) {
  // A hang-up leaves no one to wait for: it interrupts at once.
  requests.fetch_add(signal == SIGHUP ? 2 : 1);
}

void note(int signal) {
  int none = kNone;
  if (ending.compare_exchange_strong(none, signal)) return;
  end_by_signal(signal);
}

// The signals that ask the station to stop; every other signal that ends a
// process is noted.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

bool is_stop_signal(int signal) {
  for (const int stop : kStopSignals) {
    if (signal == stop) return true;
  }
  return false;
}

}  // namespace

void count_stop_signals() {
  ending.store(kNone);
  const sigset_t ending_set = velk_update::signal_release::ending_signals();
  struct sigaction action{};
  // One handler at a time: a signal noted while another ends the process
  // would end it twice.
  action.sa_mask = ending_set;
  // Without SA_RESTART nothing is lost either: the main loop only waits with
  // time-outs.
  action.sa_flags = SA_RESTART;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&ending_set, signal) != 1) continue;
    struct sigaction current{};
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    action.sa_handler = is_stop_signal(signal) ? count : note;
    (void)sigaction(signal, &action, nullptr);
  }
}

int stop_requests() {
  return requests.load();
}

int ending_signal() {
  return std::max(ending.load(), kNone);
}

void stop_noting_ending_signals() {
  const int noted = ending.exchange(kNotNoting);
  if (noted > kNone) end_by_signal(noted);
}

// Also called by the handler: only async-signal-safe calls.
void end_by_signal(int signal) {
  front_end::give_back_claims_and_end(signal);
  // Only a signal whose default is to be ignored would come back here, and
  // none of those is noted.
  std::_Exit(128 + signal);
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
