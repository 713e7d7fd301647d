#pragma once

// One thing that happened at the station, as the event lines and the JSON
// events report it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace station_tool {

enum class EventKind {
  Plugged,
  Held,
  NoAccess,
  Started,
  Done,
  Failed,
  Interrupted,
  Skipped,
  Unplugged,
  // The station's own: the record cannot be written (no update starts until
  // it can), and it is written again. Neither names a port.
  RecordFailed,
  RecordResumed,
};

struct StationEvent {
  EventKind kind;
  std::string port;
  std::optional<std::string> serial;      // none: the device has no serial number
  std::optional<long> holder_pid{};       // Held
  std::chrono::milliseconds took{0};      // Done, Failed, Interrupted
  std::string error{};                    // Failed: the error's textual form; RecordFailed: why
  bool not_every_process_seen = false;    // Done, Failed, Interrupted
  std::string holder_owner{};             // Held: the lock file's owner, when not root
  std::string access_advice{};            // NoAccess: what would let this user in
  std::string slot{};                     // as shown (see DeviceState)
  std::optional<std::string> location{};  // the USB port path, when known
  std::string flashed_at{};               // Skipped: the time of the record's line
  friend bool operator==(const StationEvent&, const StationEvent&) = default;
};

}  // namespace station_tool
