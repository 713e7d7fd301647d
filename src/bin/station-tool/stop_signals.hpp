#pragma once

// Ctrl-C and its kin, counted: the first asks the station to start no new
// update and wait for those running, the second to interrupt them. POSIX:
// SIGINT, SIGTERM and SIGHUP (a closed terminal counts as both at once);
// Windows: the console's Ctrl-C, Ctrl-Break and close events. A signal the
// parent set to be ignored stays ignored. One implementation per OS.

namespace station_tool {

void count_stop_signals();

// How many stop requests came so far.
int stop_requests();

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
