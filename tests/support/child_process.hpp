#pragma once

// Runs a program as a separate process the way an operator's shell would:
// standard input closed, standard output and standard error captured, an
// environment given in full. A child that outlives its limit is killed, so a
// hanging program fails its test instead of stalling the run.

#include <chrono>
#include <string>
#include <vector>

namespace velk_update::testing {

enum class ErrSink {
  Pipe,      // captured through a pipe
  Terminal,  // the slave of a pseudo-terminal, so the child sees a terminal
  File,      // a regular file, read back afterwards
};

enum class OutSink {
  Pipe,        // captured through a pipe
  File,        // a regular file, read back afterwards
  Closed,      // no standard output at all
  BrokenPipe,  // a pipe whose reader is already gone
};

struct ChildOptions {
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // NAME=value, the child's whole environment
  ErrSink err = ErrSink::Pipe;
  OutSink out = OutSink::Pipe;
  std::string argv0;  // the name the child is invoked as; the program path if empty
  std::chrono::milliseconds limit{60'000};
};

struct ChildResult {
  int status = -1;         // exit status; 128 + signal number if killed by a signal
  bool timed_out = false;  // killed for outliving its limit
  std::string out;
  std::string err;
  std::chrono::milliseconds elapsed{0};
  long peak_memory_kib = 0;  // the child's largest resident set, as the system counts it
};

ChildResult run_child(const std::string& program, const ChildOptions& options);

// Replaces every log time stamp ("2024-05-01T09:30:12.345678Z") with "<time>".
std::string mask_times(const std::string& text);

}  // namespace velk_update::testing
