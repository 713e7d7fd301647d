#pragma once

// Ctrl-C and its kin, counted: the first asks the station to start no new
// update and wait for those running, the second to interrupt them. POSIX:
// SIGINT, SIGTERM and SIGHUP (a closed terminal counts as both at once);
// Windows: the console's Ctrl-C, Ctrl-Break and close events. A signal the
// parent set to be ignored stays ignored. One implementation per OS.
//
// Every other signal that ends a process (Ctrl-\, SIGUSR1, SIGALRM, the
// resource limits...: signal_release::ending_signals()) is noted for the
// station's loop, which records the updates it interrupts and then ends the
// station by that signal, so the parent sees what it would have seen. One that
// comes while another waits, or once the station stopped looking, ends the
// process at once, giving back every port first, as in velk-update. None on
// Windows.

namespace station_tool {

// Also starts noting the ending signals.
void count_stop_signals();

// How many stop requests came so far.
int stop_requests();

// The ending signal noted, 0 for none.
int ending_signal();

// From now on an ending signal ends the process at once; one noted before
// ends it now.
void stop_noting_ending_signals();

// Gives back every port's claims and ends the process by `signal` with its
// default action (a core dump included where the system makes one).
[[noreturn]] void end_by_signal(int signal);

// Keeps the stop signals off the thread that creates a worker while the
// worker is created, so that the worker inherits the mask and only the main
// thread ever takes them. Nothing on Windows.
class WorkerSignalMask {
 public:
  WorkerSignalMask();
  WorkerSignalMask(const WorkerSignalMask&) = delete;
  WorkerSignalMask& operator=(const WorkerSignalMask&) = delete;
  ~WorkerSignalMask();

 private:
  unsigned char previous_[128] = {};
};

// Gives back every port's claims (lock files, exclusive flags) at once, for
// ending the process while updates still run, as velk-update's own handler
// does. Nothing on Windows, where a port is released when its process ends.
void give_back_all_claims();

}  // namespace station_tool
