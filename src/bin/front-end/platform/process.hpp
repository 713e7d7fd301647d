#pragma once

// The process-wide settings and the one standard-output write of a run.

#include <string_view>

namespace front_end {

// Makes a write to a closed pipe fail with an error instead of ending the
// process, so a vanished reader cannot turn a completed update into a crash.
// Where descriptors are numbers, also opens the null device on any closed
// standard descriptor, so no file opened later takes its place, and has
// every catchable signal that would end the process (SIGINT, SIGQUIT, SIGTERM,
// SIGHUP and the rest) give back the port's claims before it ends the process
// as it would have. Called first.
void prepare_process();

#ifndef _WIN32
// Gives back the port's claims (lock files, exclusive flags), then ends the
// process by `signal` with its default action, so the parent sees the status
// it would have seen. Only async-signal-safe calls: a handler may call it. It
// returns only for a signal whose default action is to be ignored.
void give_back_claims_and_end(int signal);
#endif

// Writes `text` whole to standard output and flushes it; false if it could not
// be written (nothing is reported: the work it announces is already done).
bool write_standard_output(std::string_view text);

}  // namespace front_end
