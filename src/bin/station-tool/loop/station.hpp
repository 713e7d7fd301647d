#pragma once

// The station's bookkeeping, free of threads, clocks and output so it can be
// driven step by step: each listing says which devices are present, each
// finished update what became of its device. It decides which updates start,
// keeps every device's state until the device is unplugged, and records what
// happened as events.
//
// A device is the port it appears at, with its USB serial number, its socket
// and its address on the bus: a port that vanishes from the listing was
// unplugged, and one that comes back (or shows another serial number, socket
// or address: a board swapped for another between two listings) is a new
// device, updated again, unless already-flashed boards are skipped and the
// record knows it. A device whose update failed as it went away (unplugged or
// hung up mid-update) keeps its failed row, marked unplugged, until a new
// device takes its place.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "bin/station-tool/cli/slot_names.hpp"
#include "bin/station-tool/loop/device_state.hpp"
#include "bin/station-tool/loop/station_event.hpp"
#include "bin/station-tool/record/flashed_boards.hpp"
#include "byte_mode/error.hpp"
#include "lib/update_progress.hpp"
#include "serial/port_info.hpp"

namespace station_tool {

struct StationTotals {
  unsigned done = 0;
  unsigned failed = 0;
  std::size_t present = 0;
  unsigned interrupted = 0;
  unsigned skipped = 0;         // boards found already holding the image
  std::size_t not_started = 0;  // present, never started (waiting or held)
  friend bool operator==(const StationTotals&, const StationTotals&) = default;
};

// The record cannot be written: why, in words, and how many of its lines wait
// to be written.
struct RecordTrouble {
  std::string reason;
  std::size_t waiting = 0;
  friend bool operator==(const RecordTrouble&, const RecordTrouble&) = default;
};

// Updates running at once at most, whatever is asked: each holds up to three
// claims the signal handler must be able to give back, and the serial layer
// keeps room for this many ports.
inline constexpr std::size_t kMostAtOnce = 40;

class Station {
 public:
  // `jobs`: updates running at once at most; 0 for every device present (up
  // to kMostAtOnce, as for any larger number). `held_retry`:
  // how long a held port rests before it is tried again.
  explicit Station(std::size_t jobs, std::chrono::milliseconds held_retry);

  // The sockets' names, for the slots shown.
  void name_slots(SlotNames names) { slot_names_ = std::move(names); }
  // A device whose serial number `boards` knows is not updated: it is shown
  // as Skipped, with a Skipped event. A device without one is updated, and
  // marked as not known. Boards done from now on are added as done_at() tells.
  void skip_flashed(FlashedBoards boards) { flashed_ = std::move(boards); }
  // After `count` done updates the station stops as on stop(); meanwhile no
  // more updates run than the count still wants, so no board is updated past
  // it unless one of them fails.
  void stop_after(unsigned count) { stop_after_ = count; }
  // The done update of the device with this serial number is in the record
  // with this time, for skip_flashed().
  void done_at(const std::optional<std::string>& serial, std::string when);

  // The devices of `listing` (only Velk devices are taken) against those
  // known: new ones are plugged, missing ones unplugged. Returns the ports
  // whose update is to start now, already counted as running.
  std::vector<std::string> observe(const std::vector<velk_update::PortInfo>& listing,
                                   Clock::time_point now);

  void progress(const std::string& port, const velk_update::UpdateProgress& now);
  // The update at `port` could not look at every process for other programs
  // using the port.
  void not_every_process_seen(const std::string& port);

  // The outcome of the update that ran at `port`. A port held by another
  // program, or one this user may not open, is not a failure: it rests as
  // held or without access and is tried again. `access_advice`: for the
  // latter, what would let this user in, as the system tells it.
  void finished(const std::string& port,
                const velk_update::Result<void, velk_update::ByteModeError>& outcome,
                Clock::time_point now, const std::string& access_advice = {});

  // The record cannot be written: no update starts (nor is a held port tried
  // again) until record_written(), so that no more updates end without a
  // line. A RecordFailed event says so, once per reason.
  void record_failing(RecordTrouble trouble);
  // Every line is in the record: updates start again, after a RecordResumed
  // event if the record was failing.
  void record_written();
  const std::optional<RecordTrouble>& record_trouble() const { return record_trouble_; }

  // No update starts from now on.
  void stop() { stopping_ = true; }
  bool stopping() const { return stopping_; }

  // Every running update counted as interrupted; their ports' devices show
  // as failed.
  std::vector<std::string> interrupt_running(Clock::time_point now);

  std::size_t running() const;
  // One state per device present (and per unplugged one whose update is
  // still ending, or failed as it went away), ordered by slot (slot_before),
  // then as they were plugged.
  std::vector<DeviceState> devices() const;
  StationTotals totals() const;
  // Events since the last call, oldest first.
  std::vector<StationEvent> take_events();

 private:
  struct Entry {
    DeviceState state;
    std::optional<velk_update::UsbAddress> address;
    bool listed = true;  // in the latest listing; once false, never again
    bool running = false;
    bool announced = false;  // the Started event was written
    Clock::time_point started{};
    Clock::time_point retry_at{};  // Held, NoAccess: not tried before then
    bool went_away = false;        // Failed: the port went away under the update
  };

  Entry* running_at(const std::string& port);
  void emit(EventKind kind, const Entry& entry);
  bool may_start(const Entry& entry, Clock::time_point now) const;
  // Whether a new device at `state`'s place takes the row of one that
  // vanished there.
  bool slot_taken(const DeviceState& state) const;

  std::size_t jobs_;
  std::chrono::milliseconds held_retry_;
  bool stopping_ = false;
  std::optional<RecordTrouble> record_trouble_;
  std::vector<Entry> entries_;
  std::vector<StationEvent> events_;
  SlotNames slot_names_;
  std::optional<FlashedBoards> flashed_;
  std::optional<unsigned> stop_after_;
  unsigned done_ = 0;
  unsigned failed_ = 0;
  unsigned interrupted_ = 0;
  unsigned skipped_ = 0;
};

}  // namespace station_tool
