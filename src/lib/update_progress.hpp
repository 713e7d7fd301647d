#pragma once

// How far an update has come, for whoever wants to show it. The update reports
// numbers only; whether, how and how often they are shown is the caller's
// business.

#include <cstdint>

namespace velk_update {

enum class UpdateStage { Erasing, Writing };

struct UpdateProgress {
  UpdateStage stage;
  std::uint64_t acknowledged;  // image bytes the device has confirmed storing
  std::uint64_t total;         // the image's length

  friend bool operator==(const UpdateProgress&, const UpdateProgress&) = default;
};

class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;

  // Called on the updating thread between two exchanges: once when erasing
  // starts (nothing acknowledged yet), then after every chunk the device has
  // acknowledged. The next request waits for it, so it must be quick.
  virtual void progress(const UpdateProgress& now) = 0;

  // Called at most once, when the port has opened or failed to, before any
  // progress: the look for other programs using the port stopped before every
  // process had been looked into, so one of them may take the device's
  // answers unseen.
  virtual void not_every_process_seen() {}

 protected:
  ProgressObserver() = default;
  ProgressObserver(const ProgressObserver&) = default;
  ProgressObserver& operator=(const ProgressObserver&) = default;
};

}  // namespace velk_update
