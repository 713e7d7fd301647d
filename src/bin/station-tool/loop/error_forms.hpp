#pragma once

// What the station reads from an update's error: whether it only means that
// another program holds the port or that this user may not open it, whether
// the port went away under the update, and the short form of its text.

#include <optional>
#include <string>

#include "byte_mode/error.hpp"

namespace station_tool {

struct HeldPort {
  std::optional<long> pid;  // the holder, when the refusal names one
  std::string lock_owner;   // the lock file's owner, when the refusal names one
};

// The port was refused because another program holds it (its lock file, its
// exclusive flag, its flock, a descriptor open on it, a login whose terminal
// it is; on Windows, its open handle). Nothing was sent to the device then.
std::optional<HeldPort> held_port(const velk_update::ByteModeError& error);

// The port was refused because this user may not open it (EACCES, EPERM on
// POSIX). Nothing was sent to the device then. Windows refuses a port another
// program holds in the same words, so there a refused port is always held.
bool no_access(const velk_update::ByteModeError& error);

// The port went away: gone before it was opened, or under the update (the
// device was unplugged, or hung up as its USB connection reset).
bool port_went_away(const velk_update::ByteModeError& error);

// The error's textual form without the outer variant that every error of its
// kind shares: the serial port's description, the I/O error's form, or the
// device's answer (McuError(InvalidCommand)).
std::string short_form(const velk_update::ByteModeError& error);

}  // namespace station_tool
