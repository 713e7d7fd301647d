/*
 * Keeps an entry for each device and carries it from plugging to unplugging. observe() matches a
 * listing against the entries and returns the ports to start; progress() and
 * not_every_process_seen() then change the running entry at a port, and finished() or
 * interrupt_running() ends its run. What happened queues up as events until take_events() empties
 * the queue. Nothing here locks, so the calls must not overlap.
 */
#include "bin/station-tool/loop/station.hpp"

#include <algorithm>
#include <utility>

#include "bin/station-tool/loop/error_forms.hpp"
#include "bin/station-tool/loop/slot_order.hpp"
#include "bin/station-tool/screen/error_sentence.hpp"
#include "lib/find_device_port.hpp"

namespace station_tool {

using velk_update::ByteModeError;
using velk_update::PortInfo;
using velk_update::Result;

namespace {

std::optional<std::string> serial_of(const PortInfo& port) {
  return port.usb ? port.usb->serial : std::nullopt;
}

std::optional<std::string> location_of(const PortInfo& port) {
  return port.usb ? port.usb->location : std::nullopt;
}

std::optional<velk_update::UsbAddress> address_of(const PortInfo& port) {
  return port.usb ? port.usb->address : std::nullopt;
}

// A failed update whose device went away: its row stays until its place is
// taken, so the failure stays in sight after the device left.
bool vanished(const DeviceState& state, bool went_away) {
  return state.phase == Phase::Failed && went_away;
}

std::chrono::milliseconds since(Clock::time_point start, Clock::time_point now) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(now - start);
}

}  // namespace

// 0 and 60 both give 40 updates at once, 8 gives 8.
Station::Station(std::size_t jobs, std::chrono::milliseconds held_retry)
    : jobs_(jobs == 0 ? kMostAtOnce : std::min(jobs, kMostAtOnce)), held_retry_(held_retry) {}

// The port name is enough to find an update because may_start() refuses a second one at the same
// port. The pointer holds only until entries_ changes.
Station::Entry* Station::running_at(const std::string& port) {
  for (Entry& entry : entries_) {
    if (entry.running && entry.state.port == port) return &entry;
  }
  return nullptr;
}

// Copies the entry's fields as they stand, so the state must be set before the call, and the call
// made before the entry is erased or moved.
void Station::emit(EventKind kind, const Entry& entry) {
  StationEvent event{kind, entry.state.port, entry.state.serial};
  event.slot = entry.state.slot;
  event.location = entry.state.location;
  if (kind == EventKind::Held) {
    event.holder_pid = entry.state.holder_pid;
    event.holder_owner = entry.state.holder_owner;
  }
  if (kind == EventKind::Done || kind == EventKind::Failed || kind == EventKind::Interrupted) {
    event.took = entry.state.took;
    event.not_every_process_seen = entry.state.not_every_process_seen;
  }
  if (kind == EventKind::Failed) event.error = entry.state.error;
  if (kind == EventKind::Skipped) event.flashed_at = entry.state.flashed_at;
  if (kind == EventKind::NoAccess) event.access_advice = entry.state.access_advice;
  events_.push_back(std::move(event));
}

bool Station::may_start(const Entry& entry, Clock::time_point now) const {
  if (stopping_ || record_trouble_ || entry.running || !entry.listed) return false;
  // Running updates count as if they will succeed: with 5 wanted, 3 done and 2 running, nothing
  // starts. If one of the two fails, the sum falls to 4 and another device may start.
  if (stop_after_ && done_ + running() >= *stop_after_) return false;
  if (entry.state.phase == Phase::Held || entry.state.phase == Phase::NoAccess) {
    if (now < entry.retry_at) return false;
  } else if (entry.state.phase != Phase::Waiting) {
    return false;
  }
  // An unplugged device's update may still be ending at this port.
  return std::none_of(entries_.begin(), entries_.end(), [&](const Entry& other) {
    return other.running && other.state.port == entry.state.port;
  });
}

std::vector<std::string> Station::observe(const std::vector<PortInfo>& listing,
                                          Clock::time_point now) {
  // Indexed like entries_, which therefore must not change until the loop over the unplugged has
  // read it.
  std::vector<bool> seen(entries_.size(), false);
  std::vector<Entry> plugged;
  for (const PortInfo& port : listing) {
    if (!velk_update::is_device_port(port)) continue;
    const std::optional<std::string> serial = serial_of(port);
    const std::optional<std::string> location = location_of(port);
    const std::optional<velk_update::UsbAddress> address = address_of(port);
    bool known = false;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const Entry& entry = entries_[i];
      // An entry no longer listed can't match, so a device that comes back gets a new entry even
      // while its old update is still ending.
      if (entry.listed && entry.state.port == port.port_name && entry.state.serial == serial &&
          entry.state.location == location && entry.address == address) {
        seen[i] = known = true;
        break;
      }
    }
    if (known) continue;
    Entry entry;
    entry.state.port = port.port_name;
    entry.state.serial = serial;
    entry.state.location = location;
    entry.state.slot = slot_names_.shown(location, port.port_name);
    entry.address = address;
    if (flashed_) {
      if (auto when = flashed_->flashed_at(serial)) {
        entry.state.phase = Phase::Skipped;
        entry.state.flashed_at = *std::move(when);
      } else {
        // An empty serial number counts as none, as it does in flashed_at().
        entry.state.unknown_if_flashed = !serial || serial->empty();
      }
    }
    plugged.push_back(std::move(entry));
  }

  // Gone from the listing: unplugged. A running update ends on its own (it
  // fails, most likely) and its entry goes when it has.
  std::vector<Entry> kept;
  kept.reserve(entries_.size());
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    const bool leaving = entry.listed && !seen[i];
    if (leaving) entry.listed = false;
    // A running entry stays so that finished() can still find it by port, and finished() then
    // emits its Unplugged event. As listed turns false only once, the event isn't repeated by
    // later listings.
    if (leaving && !entry.running) {
      emit(EventKind::Unplugged, entry);
      if (!vanished(entry.state, entry.went_away)) continue;
      entry.state.unplugged = true;
    }
    kept.push_back(std::move(entry));
  }
  entries_ = std::move(kept);
  // After the unplugged: a device that took another's port comes second, and
  // takes the row a vanished one left there.
  for (Entry& entry : plugged) {
    std::erase_if(entries_, [&](const Entry& old) {
      return old.state.unplugged && slot_of(old.state) == slot_of(entry.state);
    });
    entries_.push_back(std::move(entry));
    emit(EventKind::Plugged, entries_.back());
    if (entries_.back().state.phase == Phase::Skipped) {
      ++skipped_;
      emit(EventKind::Skipped, entries_.back());
    }
  }

  std::vector<std::string> start;
  // Includes updates whose device was unplugged: they use up a job until they end.
  std::size_t busy = running();
  for (Entry& entry : entries_) {
    if (busy >= jobs_) break;
    if (!may_start(entry, now)) continue;
    // Set inside the loop because may_start() reads it for the entries that follow, both for the
    // stop_after() count and to keep a port from being started twice.
    entry.running = true;
    entry.started = now;
    entry.state.not_every_process_seen = false;
    ++busy;
    start.push_back(entry.state.port);
  }
  return start;
}

void Station::progress(const std::string& port, const velk_update::UpdateProgress& now) {
  Entry* entry = running_at(port);
  // A report that arrives after the update was finished or interrupted is dropped.
  if (entry == nullptr) return;
  // The first report comes once the port is claimed and the device is in
  // byte mode: from here on the update is under way.
  if (!entry->announced) {
    entry->announced = true;
    entry->state.holder_pid.reset();
    entry->state.holder_owner.clear();
    entry->state.access_advice.clear();
    emit(EventKind::Started, *entry);
  }
  // A total of 0 is shown as erasing, which also keeps the division below from dividing by zero.
  if (now.stage == velk_update::UpdateStage::Erasing || now.total == 0) {
    entry->state.phase = Phase::Erasing;
    return;
  }
  entry->state.phase = Phase::Writing;
  // Rounded down: 999 of 1000 shows 99, and 100 appears only once everything is acknowledged.
  entry->state.percent = static_cast<unsigned>(now.acknowledged * 100 / now.total);
}

void Station::not_every_process_seen(const std::string& port) {
  if (Entry* entry = running_at(port)) entry->state.not_every_process_seen = true;
}

bool Station::slot_taken(const DeviceState& state) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& other) {
    return other.listed && slot_of(other.state) == slot_of(state);
  });
}

void Station::finished(const std::string& port, const Result<void, ByteModeError>& outcome,
                       Clock::time_point now, const std::string& access_advice) {
  // The pointer, and the reference to its state below, stay good until the erase at the end, as
  // emit() only touches events_.
  Entry* entry = running_at(port);
  if (entry == nullptr) return;
  entry->running = false;
  DeviceState& state = entry->state;
  if (outcome) {
    state.phase = Phase::Done;
    state.took = since(entry->started, now);
    ++done_;
    // Updates already running go on; only new starts are barred.
    if (stop_after_ && done_ >= *stop_after_) stopping_ = true;
    emit(EventKind::Done, *entry);
  } else if (const auto held = held_port(outcome.error()); held && !entry->announced) {
    // The phase stays Held while the port is tried again, so a retry that meets the same holder is
    // no news. Three tries against process 812 give one event; a change to process 900 gives a
    // second.
    const bool news = state.phase != Phase::Held || state.holder_pid != held->pid ||
                      state.holder_owner != held->lock_owner;
    state.phase = Phase::Held;
    state.holder_pid = held->pid;
    state.holder_owner = held->lock_owner;
    // Only the earliest time: the next try starts from the first observe() at or after it that has
    // a job free.
    entry->retry_at = now + held_retry_;
    if (news) emit(EventKind::Held, *entry);
  } else if (no_access(outcome.error()) && !entry->announced) {
    // Nothing was sent: a matter of the station's rights, not of the device.
    const bool news = state.phase != Phase::NoAccess;
    state.phase = Phase::NoAccess;
    state.access_advice = access_advice;
    entry->retry_at = now + held_retry_;
    if (news) emit(EventKind::NoAccess, *entry);
  } else {
    // A refusal that comes after the Started event lands here too, since the update was already
    // under way.
    state.phase = Phase::Failed;
    state.took = since(entry->started, now);
    state.error = outcome.error().to_string();
    state.error_short = error_sentence(outcome.error());
    // Unplugged before the update ended, or its port answered as a gone one.
    entry->went_away = !entry->listed || port_went_away(outcome.error());
    ++failed_;
    emit(EventKind::Failed, *entry);
  }
  // The device left during the update, so its Unplugged event follows the outcome's event.
  if (!entry->listed) {
    emit(EventKind::Unplugged, *entry);
    // A new device may have been listed at this place while the update was ending; the failed row
    // is then dropped, as two rows would share one slot.
    if (vanished(state, entry->went_away) && !slot_taken(state)) {
      state.unplugged = true;
    } else {
      // Found by address, since another entry may have the same port. Neither entry nor state may
      // be used after this.
      std::erase_if(entries_, [&](const Entry& e) { return &e == entry; });
    }
  }
}

void Station::record_failing(RecordTrouble trouble) {
  // A changed count of waiting lines is stored without an event; only a new reason is announced.
  const bool news = !record_trouble_ || record_trouble_->reason != trouble.reason;
  record_trouble_ = std::move(trouble);
  if (news) events_.push_back({EventKind::RecordFailed, {}, {}, {}, {}, record_trouble_->reason});
}

void Station::record_written() {
  if (!record_trouble_) return;
  record_trouble_.reset();
  events_.push_back({EventKind::RecordResumed, {}, {}, {}, {}, {}});
}

std::vector<std::string> Station::interrupt_running(Clock::time_point now) {
  std::vector<std::string> ports;
  for (Entry& entry : entries_) {
    if (!entry.running) continue;
    // Once cleared, a late finished() for this update finds no running entry, so it isn't also
    // counted as done or failed.
    entry.running = false;
    entry.state.phase = Phase::Failed;
    entry.state.took = since(entry.started, now);
    entry.state.error = entry.state.error_short = "interrupted";
    ++interrupted_;
    emit(EventKind::Interrupted, entry);
    ports.push_back(entry.state.port);
  }
  return ports;
}

std::size_t Station::running() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.running; }));
}

std::vector<DeviceState> Station::devices() const {
  std::vector<DeviceState> states;
  states.reserve(entries_.size());
  for (const Entry& entry : entries_) states.push_back(entry.state);
  // Stable, so devices with equal slots keep the order of entries_, which is the order of
  // plugging.
  std::stable_sort(states.begin(), states.end(), [](const DeviceState& a, const DeviceState& b) {
    return slot_before(a.slot, b.slot);
  });
  return states;
}

StationTotals Station::totals() const {
  // Filled by position, in the order StationTotals declares its fields; the two zeros are present
  // and not_started, counted below.
  StationTotals totals{done_, failed_, 0, interrupted_, skipped_, 0};
  for (const Entry& entry : entries_) {
    if (!entry.listed) continue;
    ++totals.present;
    // A held device being tried again right now is running, so it isn't counted as not started.
    if (!entry.running &&
        (entry.state.phase == Phase::Waiting || entry.state.phase == Phase::Held)) {
      ++totals.not_started;
    }
  }
  return totals;
}

void Station::done_at(const std::optional<std::string>& serial, std::string when) {
  // Does nothing unless skip_flashed() was called.
  if (flashed_) flashed_->add(serial, std::move(when));
}

std::vector<StationEvent> Station::take_events() {
  // Leaves the queue empty, so each event is handed over once.
  return std::exchange(events_, {});
}

}  // namespace station_tool
