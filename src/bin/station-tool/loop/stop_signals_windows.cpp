/*
 * Counts console events as stop requests that the main loop polls; most of the other functions
 * have nothing to do here. The counter is atomic because the system calls the handler on a thread
 * of its own.
 */
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "bin/station-tool/loop/stop_signals.hpp"

namespace station_tool {
namespace {

std::atomic<int> requests{0};

BOOL WINAPI count(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: requests.fetch_add(1); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Two at once reads as a second request, so running updates are interrupted without waiting.
      requests.fetch_add(2);
      // The process ends when this returns; give the main loop its moment.
      Sleep(1000);
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void count_stop_signals() {
  (void)SetConsoleCtrlHandler(count, TRUE);
}

int stop_requests() {
  return requests.load();
}

int ending_signal() {
  return 0;
}

void stop_noting_ending_signals() {}

void end_by_signal(int signal) {
  std::_Exit(128 + signal);
}

WorkerSignalMask::WorkerSignalMask() = default;
WorkerSignalMask::~WorkerSignalMask() = default;

void give_back_all_claims() {}

}  // namespace station_tool
