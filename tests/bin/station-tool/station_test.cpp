// The station's bookkeeping over a scripted listing: which updates start,
// how many at once, what stays until unplugged, held ports, stopping.
#include "bin/station-tool/station.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

namespace station_tool {
namespace {

using velk_update::ByteModeError;
using velk_update::PortInfo;
using velk_update::SerialError;
using velk_update::SerialErrorKind;
using velk_update::UsbIdentity;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds a listing entry with the USB ids 0x353f and 0xa101, which the station takes for a device
// to update. Tests that depend on the USB address set it on the entry afterwards.
PortInfo velk(const std::string& port, const std::string& serial) {
  return {port, UsbIdentity{0x353f, 0xa101, serial, "Velk", "Velk board", std::nullopt}};
}
// Same shape with other USB ids and no serial, so a listing can hold a port that the station must
// pass over.
PortInfo other(const std::string& port) {
  return {port, UsbIdentity{0x0403, 0x6001, {}, {}, {}, {}}};
}

// A default-constructed result holds no error, so it stands for an update that succeeded.
const velk_update::Result<void, ByteModeError> kSuccess{};
using Outcome = velk_update::Result<void, ByteModeError>;
// Kept apart from timed_out() because a test also needs the bare error, to compare its to_string()
// text with what the station stored.
ByteModeError timed_out_error() {
  return ByteModeError::io(velk_update::IoError::timed_out());
}
Outcome timed_out() {
  return velk_update::unexpected(timed_out_error());
}
// The error kind is no_device, so the message text is what marks the port as held. Taking the
// first entry of busy_port_messages() keeps this in step with the list; that list must not be
// empty. `extra` is appended for tests that need text after the message, such as the holder's
// process number.
Outcome busy(const std::string& extra = "") {
  return velk_update::unexpected(ByteModeError::serial(
      SerialError{SerialErrorKind::no_device(), busy_port_messages().front() + extra}));
}

// Taking the events empties the station's queue, so each call yields only what happened since the
// previous one. The expected lists below depend on that.
std::vector<EventKind> kinds(Station& station) {
  std::vector<EventKind> out;
  for (const StationEvent& event : station.take_events()) out.push_back(event.kind);
  return out;
}

// Phases come in the order of devices(), which in these tests matches the order of the listing.
std::vector<Phase> phases(const Station& station) {
  std::vector<Phase> out;
  for (const DeviceState& device : station.devices()) out.push_back(device.phase);
  return out;
}

// Times are handed to the station as arguments, so tests move the clock by adding to t0 and never
// sleep.
const Clock::time_point t0{};

TEST(Station, UpdatesEachNewDeviceOnceAndOnlyVelkDevices) {
  // The first argument limits the updates running at once, with 0 for no limit of the caller's
  // own; the second is how long a held port rests before the next try.
  Station station(0, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", "0001"), other("/dev/ttyUSB0"),
                                         velk("/dev/ttyACM1", "0002")};
  // observe() only names the ports whose updates are to start. Running them is the caller's part,
  // which reports back through progress() and finished().
  EXPECT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged, EventKind::Plugged));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Writing, 32, 64});
  EXPECT_EQ(station.devices()[0].phase, Phase::Writing);
  // 32 of 64 bytes written gives 50 percent.
  EXPECT_EQ(station.devices()[0].percent, 50u);
  // Two progress reports give one Started event: it comes with the first report, not when
  // observe() names the port.
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Started));

  station.finished("/dev/ttyACM0", kSuccess, t0 + 4700ms);
  // This port never reported progress, so it fails without a Started event before it.
  station.finished("/dev/ttyACM1", timed_out(), t0 + 5s);
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Done, EventKind::Failed));
  // The time runs from the observe() that named the port, at t0, to the finished() call.
  EXPECT_EQ(station.devices()[0].took, 4700ms);
  const std::string full = timed_out_error().to_string();
  // The check below relies on this prefix: "TransportError(" is 15 characters, so starting at 15
  // and taking size minus 16 drops it and the closing parenthesis too.
  ASSERT_TRUE(full.starts_with("TransportError(IoError("));
  EXPECT_EQ(station.devices()[1].error, full);
  // The short form drops the wrapper every transport error shares.
  EXPECT_EQ(station.devices()[1].error_short, full.substr(15, full.size() - 16));

  // Done and failed stay so, and nothing starts again, while they stay.
  for (int i = 1; i < 5; ++i) EXPECT_THAT(station.observe(listing, t0 + i * 10s), IsEmpty());
  EXPECT_THAT(phases(station), ElementsAre(Phase::Done, Phase::Failed));
  // The totals are done, failed and present; the port with other USB ids isn't in the last figure.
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
  // The hold was reported at t0 + 1s and the rest is 1s, so this listing is the first that may try
  // again, and starting the try clears the flag.
  ASSERT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM0"));
  EXPECT_FALSE(station.devices()[0].not_every_process_seen);
  station.not_every_process_seen("/dev/ttyACM0");
  station.finished("/dev/ttyACM0", timed_out(), t0 + 12s);
  const std::vector<StationEvent> events = station.take_events();
  // The earlier events were taken before the retry, and the retry reported no progress, so Failed
  // stands alone.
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
  // One listing is enough to swap devices: the old entry goes and the new one starts within the
  // same call.
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0002")}, t0 + 5s),
              ElementsAre("/dev/ttyACM0"));
  // So is a board swapped for one with the same serial number: the bus gave
  // it another address. The same address again is the same device.
  station.finished("/dev/ttyACM0", kSuccess, t0 + 6s);
  PortInfo first = velk("/dev/ttyACM0", "0002");
  first.usb->address = velk_update::UsbAddress{1, 5};
  PortInfo swapped = first;
  swapped.usb->address = velk_update::UsbAddress{1, 6};
  // The entry before had the same serial but no address, so gaining one already counts as another
  // device.
  EXPECT_THAT(station.observe({first}, t0 + 7s), ElementsAre("/dev/ttyACM0"));
  station.finished("/dev/ttyACM0", kSuccess, t0 + 8s);
  EXPECT_THAT(station.observe({first}, t0 + 9s), IsEmpty());
  EXPECT_THAT(station.observe({swapped}, t0 + 10s), ElementsAre("/dev/ttyACM0"));
  // Five starts, with four finished devices leaving in between, give four rounds of Plugged, Done,
  // Unplugged and a last Plugged.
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
  // The running update keeps its entry though the port has left the listing; finished() has yet to
  // report its outcome.
  EXPECT_THAT(station.observe({}, t0 + 1s), IsEmpty());
  // Back already while the old update is still ending: not started twice.
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0001")}, t0 + 2s), IsEmpty());
  station.finished("/dev/ttyACM0", timed_out(), t0 + 3s);
  EXPECT_THAT(station.observe({velk("/dev/ttyACM0", "0001")}, t0 + 4s),
              ElementsAre("/dev/ttyACM0"));
  // The second Plugged comes before Failed because the returned board is noticed while the old
  // update still runs. Unplugged for the old one waits for its end.
  EXPECT_THAT(kinds(station),
              ElementsAre(EventKind::Plugged, EventKind::Started, EventKind::Plugged,
                          EventKind::Failed, EventKind::Unplugged));
  // The failure stays counted after its device is gone, while the present figure covers only the
  // returned board.
  EXPECT_EQ(station.totals(), (StationTotals{0, 1, 1}));
}

TEST(Station, AtMostJobsAtOnceInPlugOrder) {
  Station station(2, 1s);
  std::vector<PortInfo> listing;
  for (int i = 0; i < 5; ++i) listing.push_back(velk("/dev/ttyACM" + std::to_string(i), ""));
  EXPECT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0", "/dev/ttyACM1"));
  // Both places are taken, so the three waiting devices stay put.
  EXPECT_THAT(station.observe(listing, t0 + 1s), IsEmpty());
  EXPECT_EQ(station.running(), 2u);
  // One finished update frees one place, which goes to the next in line, not to the device that
  // just ended.
  station.finished("/dev/ttyACM1", kSuccess, t0 + 2s);
  EXPECT_THAT(station.observe(listing, t0 + 3s), ElementsAre("/dev/ttyACM2"));
  station.finished("/dev/ttyACM0", kSuccess, t0 + 4s);
  station.finished("/dev/ttyACM2", kSuccess, t0 + 4s);
  EXPECT_THAT(station.observe(listing, t0 + 5s), ElementsAre("/dev/ttyACM3", "/dev/ttyACM4"));

  // Without a limit, or with one too large, the claims' room sets it.
  std::vector<PortInfo> many;
  // Five more devices than the cap, so the size checked below comes from the limit and not from
  // running out of devices.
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
  // The process number is read out of the message text, here 4242.
  station.finished("/dev/ttyACM0", busy(" (locked by process 4242 through /run/lock/LCK..ttyACM0)"),
                   t0);
  EXPECT_EQ(station.devices()[0].phase, Phase::Held);
  EXPECT_EQ(station.devices()[0].holder_pid, 4242);
  EXPECT_THAT(station.observe(listing, t0 + 500ms), IsEmpty());  // resting
  ASSERT_THAT(station.observe(listing, t0 + 1s), ElementsAre("/dev/ttyACM0"));
  // Still held, by the same holder: no second event.
  station.finished("/dev/ttyACM0", busy(" (locked by process 4242 through /run/lock/LCK..ttyACM0)"),
                   t0 + 1s);
  ASSERT_THAT(station.observe(listing, t0 + 2s), ElementsAre("/dev/ttyACM0"));
  // Now held without a lock file (an exclusive flag, an flock): no PID.
  station.finished("/dev/ttyACM0", busy(), t0 + 2s);
  // The number from the earlier try must not linger once the new message names none.
  EXPECT_FALSE(station.devices()[0].holder_pid);
  ASSERT_THAT(station.observe(listing, t0 + 3s), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  station.finished("/dev/ttyACM0", kSuccess, t0 + 4s);
  // Three held outcomes give two Held events: the first with 4242, none for the repeat, and one
  // more when the holder changes to unknown. Started appears once because the held tries never
  // reported progress.
  EXPECT_THAT(kinds(station), ElementsAre(EventKind::Plugged, EventKind::Held, EventKind::Held,
                                          EventKind::Started, EventKind::Done));
  EXPECT_EQ(station.totals(), (StationTotals{1, 0, 1}));
}

TEST(Station, BusyAfterTheUpdateStartedIsAFailure) {
  Station station(0, 1s);
  ASSERT_THAT(station.observe({velk("/dev/ttyACM0", "")}, t0), ElementsAre("/dev/ttyACM0"));
  station.progress("/dev/ttyACM0", {velk_update::UpdateStage::Erasing, 0, 64});
  // The same outcome as for a held port, but progress was reported first, so the station no longer
  // treats it as waiting for a holder.
  station.finished("/dev/ttyACM0", busy(), t0 + 1s);
  EXPECT_EQ(station.devices()[0].phase, Phase::Failed);
}

TEST(Station, StoppingStartsNothingAndInterruptFailsTheRunning) {
  // A limit of 1 leaves the second device waiting, so there is something that stop() must hold
  // back.
  Station station(1, 1s);
  const std::vector<PortInfo> listing = {velk("/dev/ttyACM0", ""), velk("/dev/ttyACM1", "")};
  ASSERT_THAT(station.observe(listing, t0), ElementsAre("/dev/ttyACM0"));
  station.stop();
  // An update already running when stop() is called still ends normally and counts as done.
  station.finished("/dev/ttyACM0", kSuccess, t0 + 1s);
  // The only place is free again, so it is stop() and not the limit that keeps the second device
  // from starting.
  EXPECT_THAT(station.observe(listing, t0 + 2s), IsEmpty());
  EXPECT_THAT(phases(station), ElementsAre(Phase::Done, Phase::Waiting));

  Station other_station(0, 1s);
  ASSERT_EQ(other_station.observe(listing, t0).size(), 2u);
  other_station.finished("/dev/ttyACM1", kSuccess, t0 + 1s);
  // Only the port still running is returned; the one that finished a second earlier keeps its
  // Done.
  EXPECT_THAT(other_station.interrupt_running(t0 + 2s), ElementsAre("/dev/ttyACM0"));
  EXPECT_EQ(other_station.totals(), (StationTotals{1, 1, 2}));
  // Interrupting frees the places by itself, without a finished() call for the port.
  EXPECT_EQ(other_station.running(), 0u);
}

}  // namespace
}  // namespace station_tool
