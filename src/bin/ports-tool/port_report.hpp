#pragma once

// What velk-ports tells about one serial port: the listing's entry, how the
// automatic choice sees it, and what the system tells about it without the
// port being opened.

#include <optional>
#include <string>
#include <vector>

#include "serial/port_info.hpp"

namespace ports_tool {

// The ways a process keeps, or may keep, other programs off a port.
enum class HoldKind {
  LockFile,   // a UUCP lock file naming a live process (minicom, lockdev users)
  Flock,      // flock() on the port (picocom, pyserial, velk-update)
  FcntlLock,  // a POSIX or open-file-description record lock
  Open,       // the process merely has the port open
};

struct PortHolder {
  HoldKind kind = HoldKind::Open;
  std::optional<long> pid;  // absent: a lock that names no process
  std::string process;      // the process's command name; empty when unknown
  std::string lock_path;    // LockFile only

  friend bool operator==(const PortHolder&, const PortHolder&) = default;
};

struct PortHolders {
  std::vector<PortHolder> found;
  // Some processes could not be looked into (other users', without root).
  bool partial = false;

  friend bool operator==(const PortHolders&, const PortHolders&) = default;
};

struct PortAccess {
  bool allowed = false;
  std::string advice;  // when not allowed: why, and what would allow it

  friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

struct PortReport {
  velk_update::PortInfo port;
  bool velk_device = false;  // USB 353F:A101
  bool chosen = false;       // what velk-update takes without PORT
  // A port the system registers with no hardware behind it: on Linux an
  // 8250-family placeholder whose UART was not found (sysfs type 0).
  bool no_hardware = false;
  // Links that name the port (/dev/serial/by-id/..., /dev/velk-N).
  std::vector<std::string> names;
  // Absent where the system cannot tell without opening the port (Windows).
  std::optional<PortHolders> holders;
  std::optional<PortAccess> access;
  // A Velk port the package's udev rule has not named: what to do about it,
  // in lines; empty otherwise.
  std::vector<std::string> rule_note;

  friend bool operator==(const PortReport&, const PortReport&) = default;
};

}  // namespace ports_tool
