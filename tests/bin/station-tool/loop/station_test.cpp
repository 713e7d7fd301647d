// The station's bookkeeping over a scripted listing: which updates start,
// how many at once, what stays until unplugged, held ports, stopping.
#include "bin/station-tool/loop/station.hpp"
#include "bin/station-tool/record/csv_field.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/loop/error_forms.hpp"
#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "serial/port_gone.hpp"
#include "serial/port_refusal.hpp"

namespace station_tool {
namespace {

using velk_update::ByteModeError;
using velk_update::PortInfo;
using velk_update::PortRefusal;
using velk_update::SerialError;
using velk_update::SerialErrorKind;
using velk_update::UsbIdentity;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

PortInfo velk(const std::string& port, const std::optional<std::string>& serial) {
  return {port, UsbIdentity{0x353f, 0xa101, serial, "Velk", "Velk board", std::nullopt}};
}
PortInfo at(const std::string& port, const std::optional<std::string>& serial,
            const std::string& location) {
  return {port, UsbIdentity{0x353f, 0xa101, serial, "Velk", "Velk board", std::nullopt, location}};
}
PortInfo other(const std::string& port) {
  return {port, UsbIdentity{0x0403, 0x6001, {}, {}, {}, {}}};
}

const velk_update::Result<void, ByteModeError> kSuccess{};
using Outcome = velk_update::Result<void, ByteModeError>;
ByteModeError timed_out_error() {
  return ByteModeError::io(velk_update::IoError::timed_out());
}
Outcome timed_out() {
  return velk_update::unexpected(timed_out_error());
}
Outcome refused(PortRefusal::Kind kind, PortRefusal::Holder holder = {}) {
  return velk_update::unexpected(ByteModeError::serial(
      SerialError{SerialErrorKind::no_device(), "refused", PortRefusal{kind, 0, holder}}));
}
// Held by another program's exclusive flag, which names no process.
Outcome busy() {
  return refused(PortRefusal::Kind::Held, {PortRefusal::Claim::ExclusiveFlag});
}
// Held by a lock file naming `pid`.
Outcome locked(long pid) {
  PortRefusal::Holder holder{PortRefusal::Claim::LockFile, pid};
  holder.lock_path = "/run/lock/LCK..ttyACM0";
  return refused(PortRefusal::Kind::Held, holder);
}

std::vector<EventKind> kinds(Station& station) {
  std::vector<EventKind> out;
  for (const StationEvent& event : station.take_events()) out.push_back(event.kind);
  return out;
}

std::vector<Phase> phases(const Station& station) {
  std::vector<Phase> out;
  for (const DeviceState& device : station.devices()) out.push_back(device.phase);
  return out;
}

const Clock::time_point t0{};

TEST(Station, UpdatesEachNewDeviceOnceAndOnlyVelkDevices) {
  Station station(0, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "0001"), other("/dev/ttyUSB0"),
                                         velk("/dev/ttyACM1", "0002")};
  EXPECT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged, EventKind::Plugged));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Writing, 32, 64});
  EXPECT_EQ(station.devices()[0].phase, Phase::Writing);
  EXPECT_EQ(station.devices()[0].percent, 50u);
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Started));

  station.finished("/dev/ttyACM0", kSuccess, t0 + 4700ms);
  station.finished("/dev/ttyACM1", timed_out(), t0 + 5s);
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Done, EventKind::Failed));
  EXPECT_EQ(station.devices()[0].took, 4700ms);
  const std::string full = timed_out_error().to_string();
  ASSERT_TRUE(full.starts_with("TransportError(IoError("));
  EXPECT_EQ(station.devices()[1].error, full);
  // The screen's sentence; the events keep the full form.
  EXPECT_EQ(station.devices()[1].error_short, "no answer from the device");

  // Done and failed stay so, and nothing starts again, while they stay.
  for (int i = 1; i < 5; ++i) EXPECT_THAT(station.observe(listing, t0 + i * 10s), IsEmpty());
  EXPECT_THAT(phases(station), ElementsAre(Phase::Done, Phase::Failed));
  EXPECT_EQ(station.totals(), (StationTotals{1, 1, 2}));
}

// A look for other programs using the port that was cut short stays on the
// device's line and in its outcome's event, until the device is tried again.
TEST(Station, ATryThatCouldNotLookAtEveryProcessSaysSo) {
  Station station(0, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "0001")};
  ASSERT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0"));
  station.not_every_process_seen("/dev/ttyACM0");
  EXPECT_TRUE(station.devices()[0].not_every_process_seen);
  station.finished("/dev/ttyACM0", busy(), t0 + 1s);
  EXPECT_EQ(station.devices()[0].phase, Phase::Held);
  EXPECT_TRUE(station.devices()[0].not_every_process_seen);

  (void)station.take_events();
  ASSERT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM0"));
  EXPECT_FALSE(station.devices()[0].not_every_process_seen);
  station.not_every_process_seen("/dev/ttyACM0");
  station.finished("/dev/ttyACM0", timed_out(), t0 + 12s);
  const std::vector<StationEvent> events = station.take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Failed);
  EXPECT_TRUE(events[0].not_every_process_seen);
}

TEST(Station, UnpluggedAndPluggedAgainIsUpdatedAgain) {
  Station station(0, 1s);
  const std::vector<PortInfo> one = {velk("/dev/ttyACM0", "0001")};
  ASSERT_THAT(station.observe(one, t0), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", kSuccess, t0 + 1s);
  EXPECT_THAT(station.observe({}, t0 + 2s), IsEmpty());
  EXPECT_THAT(station.devices(), IsEmpty());
  EXPECT_THAT(station.observe(one, t0 + 3s), ElementsAre("/dev/ttyACM0"));
  // Another device at the same port, between two listings, is new too.
  station.finished("/dev/ttyACM0", kSuccess, t0 + 4s);
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0002")}, t0 + 5s),
              ElementsAre("/dev/ttyACM0"));
  // So is a board swapped for one with the same serial number: the bus gave
  // it another address. The same address again is the same device.
  station.finished("/dev/ttyACM0", kSuccess, t0 + 6s);
  PortInfo first = velk("/dev/ttyACM0", "0002");
  first.usb->address = velk_update::UsbAddress{1, 5};
  PortInfo swapped = first;
  swapped.usb->address = velk_update::UsbAddress{1, 6};
  EXPECT_THAT(station.observe({first}, t0 + 7s), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", kSuccess, t0 + 8s);
  EXPECT_THAT(station.observe({first}, t0 + 9s), IsEmpty());
  EXPECT_THAT(station.observe({swapped}, t0 + 10s), ElementsAre("/dev/ttyACM0"));
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged, EventKind::Done, EventKind::Unplugged,
                                          EventKind::Plugged, EventKind::Done, EventKind::Unplugged,
                                          EventKind::Plugged, EventKind::Done, EventKind::Unplugged,
                                          EventKind::Plugged, EventKind::Done, EventKind::Unplugged,
                                          EventKind::Plugged));
}

TEST(Station, UnpluggedMidUpdateFailsThenGoes) {
  Station station(0, 1s);
  ASSERT_THAT(station.observe({velk("/dev/ttyACM0", "0001")}, t0), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  EXPECT_THAT(station.observe({}, t0 + 1s), IsEmpty());
  // Back already while the old update is still ending: not started twice.
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0001")}, t0 + 2s), IsEmpty());
  station.finished("/dev/ttyACM0", timed_out(), t0 + 3s);
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0001")}, t0 + 4s),
              ElementsAre("/dev/ttyACM0"));
  EXPECT_THAT(kinds(station),
              ElementsAre(EventKind::Plugged, EventKind::Started, EventKind::Plugged,
                          EventKind::Failed, EventKind::Unplugged));
  EXPECT_EQ(station.totals(), (StationTotals{0, 1, 1}));
}

// Failed as it went away, whichever the station saw first (the listing
// without it, or the port's answer): the row stays, marked, until another
// device takes its place. A board unplugged after an ordinary failure is the
// operator taking it away: its row goes.
TEST(Station, VanishedMidUpdateKeepsItsRowUntilItsPlaceIsTaken) {
  Station station(0, 1s);
  const Outcome gone = velk_update::unexpected(
      ByteModeError::io(velk_update::IoError::from_os(velk_update::port_gone_codes().front())));
  const PortInfo a = velk("/dev/ttyACM0", "0001");
  const PortInfo b = velk("/dev/ttyACM1", "0002");
  const PortInfo c = velk("/dev/ttyACM2", "0003");
  ASSERT_EQ(station.observe({a, b, c}, t0).size(), 3u);
  EXPECT_THAT(station.observe({b, c}, t0 + 1s), IsEmpty());  // a leaves first
  station.finished("/dev/ttyACM0", timed_out(), t0 + 2s);
  station.finished("/dev/ttyACM1", gone, t0 + 2s);  // b's port answers first
  station.finished("/dev/ttyACM2", timed_out(), t0 + 2s);
  EXPECT_THAT(station.observe({}, t0 + 3s), IsEmpty());
  EXPECT_THAT(station.observe({}, t0 + 4s), IsEmpty());
  const auto devices = station.devices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].port, "/dev/ttyACM0");
  EXPECT_TRUE(devices[0].unplugged);
  EXPECT_EQ(devices[0].error_short, "no answer from the device");
  EXPECT_EQ(devices[1].port, "/dev/ttyACM1");
  EXPECT_TRUE(devices[1].unplugged);
  EXPECT_EQ(devices[1].error_short, "the port went away");
  EXPECT_EQ(station.totals(), (StationTotals{0, 3, 0}));
  // One unplugged event each, when it left.
  const auto events = kinds(station);
  EXPECT_EQ(std::count(events.begin(), events.end(), EventKind::Unplugged), 3);
  // A new device at b's port takes its row; a's stays.
  EXPECT_THAT(station.observe({velk("/dev/ttyACM1", "0004")}, t0 + 5s),
              ElementsAre("/dev/ttyACM1"));
  EXPECT_THAT(phases(station), ElementsAre(Phase::Failed, Phase::Waiting));
  EXPECT_EQ(station.devices()[1].serial, "0004");
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged));
}

TEST(Station, AtMostJobsAtOnceInPlugOrder) {
  Station station(2, 1s);
  std::vector<PortInfo> listing;
  for (int i = 0; i < 5; ++i) listing.push_back(velk("/dev/ttyACM" + std::to_string(i), ""));
  EXPECT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
  EXPECT_THAT(station.observe(listing, t0 + 1s), IsEmpty());
  EXPECT_EQ(station.running(), 2u);
  station.finished("/dev/ttyACM1", kSuccess, t0 + 2s);
  EXPECT_THAT(station.observe(listing, t0 + 3s), ElementsAre("/dev/ttyACM2"));
  station.finished("/dev/ttyACM0", kSuccess, t0 + 4s);
  station.finished("/dev/ttyACM2", kSuccess, t0 + 4s);
  EXPECT_THAT(station.observe(listing, t0 + 5s), ElementsAre("/dev/ttyACM3", "/dev/ttyACM4"));

  // Without a limit, or with one too large, the claims' room sets it.
  std::vector<PortInfo> many;
  for (std::size_t i = 0; i < kMostAtOnce + 5; ++i) {
    many.push_back(velk("/dev/ttyACM" + std::to_string(i), ""));
  }
  EXPECT_EQ(Station(0, 1s).observe(many, t0).size(), kMostAtOnce);
  EXPECT_EQ(Station(1000, 1s).observe(many, t0).size(), kMostAtOnce);
}

TEST(Station, HeldPortWaitsForItsHolderAndIsNoFailure) {
  Station station(0, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "0001")};
  ASSERT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", locked(4242), t0);
  EXPECT_EQ(station.devices()[0].phase, Phase::Held);
  EXPECT_EQ(station.devices()[0].holder_pid, 4242);
  EXPECT_THAT(station.observe(listing, t0 + 500ms), IsEmpty());  // resting
  ASSERT_THAT(station.observe(listing, t0 + 1s), ElementsAre("/dev/ttyACM0"));
  // Still held, by the same holder: no second event.
  station.finished("/dev/ttyACM0", locked(4242), t0 + 1s);
  ASSERT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM0"));
  // Now held without a lock file (an exclusive flag, an flock): no PID.
  station.finished("/dev/ttyACM0", busy(), t0 + 2s);
  EXPECT_FALSE(station.devices()[0].holder_pid);
  ASSERT_THAT(station.observe(listing, t0 + 3s), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  station.finished("/dev/ttyACM0", kSuccess, t0 + 4s);
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged, EventKind::Held, EventKind::Held,
                                          EventKind::Started, EventKind::Done));
  EXPECT_EQ(station.totals(), (StationTotals{1, 0, 1}));
}

// A port this user may not open: nothing was sent, so no failure; it is
// tried again at the held ports' pace, with one event for the port.
TEST(Station, NoAccessWaitsForRightsAndIsNoFailure) {
  Station station(0, 1s);
  const Outcome denied = refused(PortRefusal::Kind::NoAccess);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "0001")};
  ASSERT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", denied, t0, "crw-rw---- root:dialout");
  EXPECT_EQ(station.devices()[0].phase, Phase::NoAccess);
  EXPECT_EQ(station.devices()[0].access_advice, "crw-rw---- root:dialout");
  EXPECT_THAT(station.observe(listing, t0 + 500ms), IsEmpty());  // resting
  ASSERT_THAT(station.observe(listing, t0 + 1s), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", denied, t0 + 1s, "crw-rw---- root:dialout");
  EXPECT_EQ(station.totals(), (StationTotals{0, 0, 1}));
  ASSERT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  EXPECT_EQ(station.devices()[0].access_advice, "");
  station.finished("/dev/ttyACM0", kSuccess, t0 + 3s);
  const auto events = station.take_events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[1].kind, EventKind::NoAccess);
  EXPECT_EQ(events[1].access_advice, "crw-rw---- root:dialout");
  EXPECT_EQ(events[2].kind, EventKind::Started);
  EXPECT_EQ(station.totals(), (StationTotals{1, 0, 1}));
}

TEST(Station, BusyAfterTheUpdateStartedIsAFailure) {
  Station station(0, 1s);
  ASSERT_THAT(station.observe({velk("/dev/ttyACM0", "")}, t0), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  station.finished("/dev/ttyACM0", busy(), t0 + 1s);
  EXPECT_EQ(station.devices()[0].phase, Phase::Failed);
}

TEST(Station, StoppingStartsNothingAndInterruptFailsTheRunning) {
  Station station(1, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", ""), velk("/dev/ttyACM1", "")};
  ASSERT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0"));
  station.stop();
  station.finished("/dev/ttyACM0", kSuccess, t0 + 1s);
  EXPECT_THAT(station.observe(listing, t0 + 2s), IsEmpty());
  EXPECT_THAT(phases(station), ElementsAre(Phase::Done, Phase::Waiting));
  EXPECT_EQ(station.totals().not_started, 1u);

  Station other_station(0, 1s);
  ASSERT_EQ(other_station.observe(listing, t0).size(), 2u);
  other_station.finished("/dev/ttyACM1", kSuccess, t0 + 1s);
  EXPECT_THAT(other_station.interrupt_running(t0 + 2s), ElementsAre("/dev/ttyACM0"));
  // Interrupted is no failure of the board: counted apart.
  EXPECT_EQ(other_station.totals(), (StationTotals{1, 0, 2, 1}));
  EXPECT_EQ(other_station.running(), 0u);
}

std::vector<std::string> slots(const Station& station) {
  std::vector<std::string> out;
  for (const DeviceState& device : station.devices()) out.push_back(device.slot);
  return out;
}

// Two hubs, one of them named in part: the slot is the socket's name, else
// its location, else the port; rows go by slot, not by port, with a hub's
// tenth port after its ninth.
TEST(Station, DevicesAreShownByTheirSlot) {
  Station station(0, 1s);
  auto names = SlotNames::parse("1-1.1 A1\n1-1.2 A2\n");
  ASSERT_TRUE(names);
  station.name_slots(*names);
  std::vector<PortInfo> listing = {
      at("/dev/ttyACM0", "0001", "1-2.10"), at("/dev/ttyACM1", "0002", "1-1.2"),
      at("/dev/ttyACM2", "0003", "1-2.9"), at("/dev/ttyACM3", "0004", "1-1.1"),
      velk("/dev/ttyACM4", "0005")};
  station.observe(listing, t0);
  EXPECT_THAT(slots(station), ElementsAre("/dev/ttyACM4", "1-2.9", "1-2.10", "A1", "A2"));
  const auto events = station.take_events();
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1].slot, "A2");
  EXPECT_EQ(events[1].location, "1-1.2");
  EXPECT_EQ(events[4].location, std::nullopt);

  // The board in A2 moves to the other hub's third socket, on its port: a
  // new device there, updated again.
  for (const std::string port :
       {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2", "/dev/ttyACM3", "/dev/ttyACM4"}) {
    station.finished(port, kSuccess, t0 + 1s);
  }
  (void)station.take_events();
  listing[1] = at("/dev/ttyACM1", "0002", "1-2.3");
  EXPECT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM1"));
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Unplugged, EventKind::Plugged));
  EXPECT_THAT(slots(station), ElementsAre("/dev/ttyACM4", "1-2.3", "1-2.9", "1-2.10", "A1"));
}

// --skip-flashed over a record: the same board with this image is left
// alone, and so is one done earlier in the session; another board, or one
// that cannot be told apart, is updated.
TEST(Station, BoardsTheRecordKnowsAreSkipped) {
  const std::string sha(64, 'a');
  const std::string record = std::string(kRecordHeader) + "2026-12-16T08:00:00.000Z,/dev/ttyACM0," +
                             csv_field("=0001") + ",fw.bin,64," + sha + ",done,,4.748,A1\n" +
                             "2026-12-16T08:00:00.000Z,/dev/ttyACM0,0002,fw.bin,64," +
                             std::string(64, 'b') + ",done,,4.748,A1\n";
  struct Case {
    std::optional<std::string> serial;
    Phase phase;
    bool unknown;
  };
  const std::vector<Case> cases = {
      {"=0001", Phase::Skipped, false},  // same board, same image
      {"0002", Phase::Waiting, false},   // done with another image
      {"0003", Phase::Waiting, false},   // never seen
      {std::nullopt, Phase::Waiting, true}, {"", Phase::Waiting, true},
  };
  for (const Case& c : cases) {
    Station station(0, 1s);
    station.skip_flashed(FlashedBoards::from_record(record, sha));
    const auto started = station.observe({velk("/dev/ttyACM0", c.serial)}, t0);
    const DeviceState device = station.devices().at(0);
    const std::string name = c.serial.value_or("(none)");
    EXPECT_EQ(device.phase, c.phase) << name;
    EXPECT_EQ(device.unknown_if_flashed, c.unknown) << name;
    EXPECT_EQ(started.size(), c.phase == Phase::Skipped ? 0u : 1u) << name;
    const auto events = station.take_events();
    if (c.phase == Phase::Skipped) {
      ASSERT_EQ(events.size(), 2u);
      EXPECT_EQ(events[1].kind, EventKind::Skipped);
      EXPECT_EQ(events[1].flashed_at, "2026-12-16T08:00:00.000Z");
      EXPECT_EQ(device.flashed_at, "2026-12-16T08:00:00.000Z");
      EXPECT_EQ(station.totals().skipped, 1u);
    }
  }

  // Done in this session, unplugged and plugged again: skipped.
  Station station(0, 1s);
  station.skip_flashed(FlashedBoards::from_record(record, sha));
  station.observe({velk("/dev/ttyACM0", "0003")}, t0);
  station.finished("/dev/ttyACM0", kSuccess, t0 + 1s);
  station.done_at("0003", "2026-12-18T10:00:00.000Z");
  station.observe({}, t0 + 2s);
  EXPECT_THAT(station.observe({velk("/dev/ttyACM1", "0003")}, t0 + 3s), IsEmpty());
  EXPECT_THAT(phases(station), ElementsAre(Phase::Skipped));
  EXPECT_EQ(station.totals(), (StationTotals{1, 0, 1, 0, 1, 0}));
}

// --count: no more updates run than the count still wants; a failure makes
// room for another board; the count reached, the station stops.
TEST(Station, CountStopsAfterSoManyDone) {
  Station station(0, 1s);
  station.stop_after(2);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "1"), velk("/dev/ttyACM1", "2"),
                                         velk("/dev/ttyACM2", "3"), velk("/dev/ttyACM3", "4")};
  EXPECT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
  station.finished("/dev/ttyACM0", timed_out(), t0 + 1s);
  EXPECT_THAT(station.observe(listing, t0 + 1s), ElementsAre("/dev/ttyACM2"));
  station.finished("/dev/ttyACM1", kSuccess, t0 + 2s);
  EXPECT_FALSE(station.stopping());
  station.finished("/dev/ttyACM2", kSuccess, t0 + 2s);
  EXPECT_TRUE(station.stopping());
  EXPECT_THAT(station.observe(listing, t0 + 3s), IsEmpty());
  const StationTotals totals = station.totals();
  EXPECT_EQ(totals.done, 2u);
  EXPECT_EQ(totals.failed, 1u);
  EXPECT_EQ(totals.not_started, 1u);
}

}  // namespace
}  // namespace station_tool
