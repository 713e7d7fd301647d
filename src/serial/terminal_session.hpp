#pragma once

// Whether a terminal belongs to a session: a port that is some process's
// controlling terminal (a shell on a pseudo-terminal, a login on a serial
// console) must not get the device's commands and line settings.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>

namespace velk_update {

// The session of a process whose controlling terminal is `terminal` (as stat()
// gives it) and that has it open, if the system shows one; processes hidden
// from this one cannot be seen. A pseudo-terminal is told apart from those of
// the same number in other devpts instances by st_dev; st_dev 0 stands for
// any instance.
std::optional<long> session_of_terminal(const struct stat& terminal);

// The terminal device behind an open descriptor, when the system tells it:
// /dev/tty and /dev/console stand for another terminal, whose number this is.
std::optional<dev_t> underlying_terminal(int fd);

}  // namespace velk_update
