#pragma once

// What the station knows of one device present: its port, its socket, its USB
// serial number and where its update stands.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace station_tool {

using Clock = std::chrono::steady_clock;

enum class Phase {
  Waiting,   // seen, not started yet (all jobs busy, or stopping)
  Held,      // another program holds the port; tried again later
  NoAccess,  // this user may not open the port; tried again later
  Erasing,   // update started, nothing written yet
  Writing,   // chunks being acknowledged
  Done,      // updated; stays so until unplugged
  Failed,    // the update failed; stays so until unplugged
  Skipped,   // the record says it holds this image already; not updated
};

struct DeviceState {
  std::string port;
  // The USB serial number; none when the device has none, which is not the
  // same as an empty one.
  std::optional<std::string> serial;
  Phase phase = Phase::Waiting;
  std::optional<long> holder_pid;     // Held: the holding process, when known
  unsigned percent = 0;               // Writing: 0..100
  std::chrono::milliseconds took{0};  // Done and Failed: the update's duration
  std::string error;                  // Failed: the error's textual form
  std::string error_short;            // Failed: the sentence shown on screen
  // The latest try could not look at every process for other programs using
  // the port: one of them may have taken the device's answers.
  bool not_every_process_seen = false;
  // Held: the user owning the lock file that holds the port, when not root
  // (a planted lock names a process of someone else's choosing).
  std::string holder_owner{};
  // NoAccess: why this user may not open the port and what would let them
  // in, when the system tells.
  std::string access_advice{};
  // Failed: the device left while its update ran. Its row stays, so the
  // failure is seen, until another device takes its place.
  bool unplugged = false;
  // The socket as shown: its name from the slot file, else the USB port path
  // (the location), else the port.
  std::string slot{};
  std::optional<std::string> location{};  // the USB port path, when known
  // Skipped: when the record's line says it was updated with this image.
  std::string flashed_at{};
  // Already-flashed boards are skipped, but this one has no serial number to
  // be known by: it is updated, and the screen says why.
  bool unknown_if_flashed = false;
};

// The place a device occupies at the station, which the next device plugged
// there takes over: its slot, or its port where nothing better is known.
inline const std::string& slot_of(const DeviceState& device) {
  return device.slot.empty() ? device.port : device.slot;
}

}  // namespace station_tool
