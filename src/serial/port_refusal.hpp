#pragma once

// Why the system refused a port, as the open found it: another program holds
// it (and who, and how), this user may not open it, or it is gone. The error's
// printed description says the same in words; programs read it from here.

#include <cstdint>
#include <optional>
#include <string>

namespace velk_update {

struct PortRefusal {
  enum class Kind : std::uint8_t {
    Other,     // none of those below, or not a refusal of the port at all
    Held,      // another program holds the port; Windows refuses a port this
               // user may not open in the same words, so there it is held too
    NoAccess,  // this user may not open the port
    Gone,      // the port's device is not there (any more)
  };

  // How the port is held.
  enum class Claim : std::uint8_t {
    None,
    LockFile,         // a UUCP lock file in the lock directory
    Flock,            // flock on the terminal
    ExclusiveFlag,    // the terminal's exclusive flag
    Open,             // open in another process without any claim (on Windows, any open)
    SessionTerminal,  // the controlling terminal of a session (a login, a getty)
  };

  // Who holds the port: as much as its claim tells.
  struct Holder {
    Claim claim = Claim::None;
    std::optional<long> pid{};  // the lock file's PID, or the process with the port open
    std::string command{};      // that process's command name, when known
    std::string lock_path{};    // the lock file's path
    // The lock file's owner when that is not root: any user may plant a lock
    // naming any process, so its PID may be anyone's.
    std::string lock_owner{};
    std::optional<long> session{};  // the session whose terminal the port is

    friend bool operator==(const Holder&, const Holder&) = default;
  };

  Kind kind = Kind::Other;
  int code = 0;     // the OS error code the refusal came with; 0 for none
  Holder holder{};  // meaningful only for Kind::Held

  friend bool operator==(const PortRefusal&, const PortRefusal&) = default;
};

}  // namespace velk_update
