// The station's loop with a scripted listing over time, scripted updates and
// scripted Ctrl-C: what starts, at most N at once, the record's lines, the
// event lines, stopping once and twice, a standard output that takes nothing.
#include "bin/station-tool/loop/station_loop.hpp"
#include "bin/station-tool/record/csv_field.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <set>
#include <utility>

#include "base/io_error.hpp"
#include "bin/front-end/cli/help_screen.hpp"
#include "bin/station-tool/loop/error_forms.hpp"
#include "bin/station-tool/screen/shown_text.hpp"

namespace station_tool {
namespace {

using velk_update::ByteModeError;
using velk_update::PortInfo;
using velk_update::Result;
using velk_update::UsbIdentity;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

PortInfo velk(const std::string& port, const std::optional<std::string>& serial) {
  return {port, UsbIdentity{0x353f, 0xa101, serial, "Velk", "Velk board", std::nullopt}};
}

// A gate an update waits at until the test opens it.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The listing and the stop requests, scripted by the number of listings taken.
struct Script {
  std::function<std::vector<PortInfo>(int listing)> devices;
  std::function<int(int listing)> stops = [](int) { return 0; };
  std::function<front_end::TerminalSize(int listing)> size = [](int) {
    return front_end::TerminalSize{60, std::nullopt};
  };
  std::atomic<int> listings{0};
  std::mutex mutex;
  std::vector<std::string> out;
  std::string err;
  std::condition_variable written;
  std::vector<std::string> records;

  // Waits until `pieces` pieces of output were written.
  void wait_written(std::size_t pieces) {
    std::unique_lock lock(mutex);
    written.wait(lock, [&] { return out.size() >= pieces; });
  }

  LoopWorld world() {
    LoopWorld w;
    w.list = [this]() -> Result<std::vector<PortInfo>, velk_update::SerialError> {
      return devices(++listings);
    };
    w.write_out = [this](std::string_view text) {
      {
        const std::lock_guard lock(mutex);
        out.emplace_back(text);
      }
      written.notify_all();
    };
    w.write_err = [this](std::string_view text) {
      const std::lock_guard lock(mutex);
      err += text;
    };
    w.record = [this](std::string_view line) -> Result<void, velk_update::IoError> {
      records.emplace_back(line);
      return {};
    };
    w.stop_requests = [this] { return stops(listings); };
    w.terminal_size = [this] { return size(listings); };
    return w;
  }
};

LoopSettings fast(std::size_t jobs = 0) {
  LoopSettings settings;
  settings.jobs = jobs;
  settings.poll = 1ms;
  settings.held_retry = 1ms;
  return settings;
}

// The system's own codes for a full disk and a read-only file system.
#ifdef _WIN32
constexpr int kDiskFull = 39;  // ERROR_HANDLE_DISK_FULL
constexpr int kReadOnly = 19;  // ERROR_WRITE_PROTECT
#else
constexpr int kDiskFull = ENOSPC;
constexpr int kReadOnly = EROFS;
#endif

const FirmwareFacts kFirmware{"fw.bin", 64, std::string(64, 'a')};

Result<void, ByteModeError> report_and_succeed(velk_update::ProgressObserver& observer) {
  observer.progress({velk_update::UpdateStage::Erasing, 0, 64});
  observer.progress({velk_update::UpdateStage::Writing, 32, 64});
  observer.progress({velk_update::UpdateStage::Writing, 64, 64});
  return {};
}

TEST(StationLoop, RecordsEachFinishedUpdateAndStopsWhenTheRunningEnd) {
  Script script;
  std::atomic<int> ended{0};
  // The second device comes once the first one's update is on record, so the
  // record's lines come in this order whatever the threads' pace.
  script.devices = [&](int listing) {
    std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "0001")};
    if (listing >= 3 && !script.records.empty()) {
      devices.push_back(velk("/dev/ttyACM1", "0002"));
    }
    return devices;
  };
  script.stops = [&](int) { return ended == 2 ? 1 : 0; };
  UpdateWorkers workers(
      [&](const std::string& port,
          velk_update::ProgressObserver& observer) -> Result<void, ByteModeError> {
        auto outcome = port == "/dev/ttyACM0"
                           ? report_and_succeed(observer)
                           : Result<void, ByteModeError>(velk_update::unexpected(
                                 ByteModeError::io(velk_update::IoError::timed_out())));
        ++ended;
        return outcome;
      });
  const LoopEnd end = run_station(fast(), script.world(), kFirmware, workers);
  EXPECT_EQ(end.status, 1);
  EXPECT_FALSE(end.abandoned);
  ASSERT_EQ(script.records.size(), 2u);
  EXPECT_THAT(script.records[0],
              HasSubstr(",/dev/ttyACM0,0001,fw.bin,64," + std::string(64, 'a') + ",done,,"));
  EXPECT_THAT(script.records[1], HasSubstr(",/dev/ttyACM1,0002,fw.bin,64," + std::string(64, 'a') +
                                           ",failed,\"TransportError(IoError("));
  std::string out;
  for (const std::string& piece : script.out) out += piece;
  EXPECT_THAT(out, HasSubstr(" plugged /dev/ttyACM0 serial 0001\n"));
  EXPECT_THAT(out, HasSubstr(" started /dev/ttyACM0 serial 0001\n"));
  EXPECT_THAT(out, HasSubstr(" done /dev/ttyACM0 serial 0001 in "));
  EXPECT_THAT(out, HasSubstr(" failed /dev/ttyACM1 serial 0002 after "));
  EXPECT_THAT(script.out.front(),
              HasSubstr(" start fw.bin 64 bytes sha256 " + std::string(64, 'a')));
  EXPECT_THAT(script.out.back(), StartsWith("20"));
  EXPECT_THAT(script.out.back(),
              HasSubstr("Z totals 1 done, 1 failed, 0 interrupted, 0 skipped, 0 not started\n"));
}

TEST(StationLoop, FirstStopWaitsForTheRunningAndStartsNoOther) {
  Script script;
  Gate gate;
  script.devices = [&](int listing) {
    std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "")};
    if (listing >= 5) devices.push_back(velk("/dev/ttyACM1", ""));
    // Well after the stop and the second device: the first update ends.
    if (listing == 20) gate.open();
    return devices;
  };
  script.stops = [](int listing) { return listing >= 3 ? 1 : 0; };
  std::set<std::string> started;
  UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
    started.insert(port);
    gate.wait();
    return report_and_succeed(observer);
  });
  const LoopEnd end = run_station(fast(), script.world(), kFirmware, workers);
  EXPECT_EQ(end.status, 0);
  EXPECT_GE(script.listings, 20);
  EXPECT_THAT(started, ElementsAre("/dev/ttyACM0"));
  ASSERT_EQ(script.records.size(), 1u);
  EXPECT_THAT(script.records[0], HasSubstr(",done,"));
}

TEST(StationLoop, SecondStopInterruptsAndRecordsTheInterrupted) {
  Script script;
  Gate gate;
  script.devices = [](int) { return std::vector<PortInfo>{velk("/dev/ttyACM0", "7")}; };
  script.stops = [](int listing) { return listing >= 8 ? 2 : listing >= 4 ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    observer.progress({velk_update::UpdateStage::Erasing, 0, 64});
    gate.wait();
    return Result<void, ByteModeError>{};
  });
  LoopSettings settings = fast();
  settings.output = Output::Json;
  const LoopEnd end = run_station(settings, script.world(), kFirmware, workers);
  gate.open();
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(end.abandoned);
  ASSERT_EQ(script.records.size(), 1u);
  EXPECT_THAT(script.records[0], HasSubstr(",/dev/ttyACM0,7,fw.bin,64,"));
  EXPECT_THAT(script.records[0], HasSubstr(",interrupted,,"));
  EXPECT_THAT(script.out.back(),
              HasSubstr("\"event\":\"totals\",\"done\":0,\"failed\":1,\"interrupted\":1,"
                        "\"skipped\":0,\"not_started\":0}\n"));
  EXPECT_THAT(script.out[script.out.size() - 2],
              HasSubstr("\"event\":\"interrupted\",\"port\":\"/dev/ttyACM0\",\"serial\":\"7\","));
}

TEST(StationLoop, NoMoreThanJobsAtOnce) {
  Script script;
  script.devices = [](int) {
    std::vector<PortInfo> devices;
    for (int i = 0; i < 6; ++i) devices.push_back(velk("/dev/ttyACM" + std::to_string(i), ""));
    return devices;
  };
  // Each update waits for a partner (the last one goes alone), so the limit
  // is reached whatever the timing, and never passed.
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  int most = 0;
  int ended = 0;
  script.stops = [&](int) {
    const std::lock_guard lock(mutex);
    return ended == 6 ? 1 : 0;
  };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    {
      std::unique_lock lock(mutex);
      most = std::max(most, ++running);
      changed.notify_all();
      changed.wait_for(lock, 10s, [&] { return running >= 2 || ended + running == 6; });
    }
    auto outcome = report_and_succeed(observer);
    const std::lock_guard lock(mutex);
    --running;
    ++ended;
    changed.notify_all();
    return outcome;
  });
  const LoopEnd end = run_station(fast(2), script.world(), kFirmware, workers);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(most, 2);
  EXPECT_EQ(script.records.size(), 6u);
}

// A batch: two boards wanted, one of four known from the record, one without
// a serial number. The station starts no more than the two, skips the known
// one, and ends by itself once they are done.
TEST(StationLoop, ABatchStopsByItselfAndSaysWhatItDid) {
  Script script;
  script.devices = [](int) {
    return std::vector<PortInfo>{velk("/dev/ttyACM0", "0001"), velk("/dev/ttyACM1", "=0003"),
                                 velk("/dev/ttyACM2", std::nullopt), velk("/dev/ttyACM3", "0004")};
  };
  std::mutex mutex;
  std::set<std::string> started;
  UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
    {
      const std::lock_guard lock(mutex);
      started.insert(port);
    }
    return report_and_succeed(observer);
  });
  LoopSettings settings = fast();
  settings.output = Output::Json;
  settings.count = 2;
  settings.record_name = "r.csv";
  const std::string sha(64, 'a');
  settings.flashed = std::make_shared<FlashedBoards>(FlashedBoards::from_record(
      std::string(kRecordHeader) + "2026-12-16T08:00:00.000Z,/dev/ttyACM9," + csv_field("=0003") +
          ",fw.bin,64," + sha + ",done,,4.748,A1\n",
      sha));
  const LoopEnd end = run_station(settings, script.world(), kFirmware, workers);
  EXPECT_EQ(end.status, 0);
  EXPECT_THAT(started, ElementsAre("/dev/ttyACM0", "/dev/ttyACM2"));
  EXPECT_EQ(script.records.size(), 2u);

  ASSERT_GE(script.out.size(), 2u);
  const auto after_time = [](const std::string& line) {
    return line.substr(std::string("{\"time\":\"2026-12-17T21:30:05.123Z\"").size());
  };
  EXPECT_THAT(script.out.front(), StartsWith("{\"time\":\"20"));
  EXPECT_EQ(after_time(script.out.front()),
            ",\"event\":\"start\",\"schema\":1,\"version\":\"" +
                std::string(front_end::kCommandVersion) +
                "\",\"firmware\":{\"name\":\"fw.bin\",\"size\":64,\"sha256\":\"" + sha +
                "\"},\"options\":{\"jobs\":null,\"count\":2,\"skip_flashed\":true,"
                "\"record\":\"r.csv\",\"slots\":null}}\n");
  EXPECT_EQ(after_time(script.out.back()),
            ",\"event\":\"totals\",\"done\":2,\"failed\":0,\"interrupted\":0,\"skipped\":1,"
            "\"not_started\":1}\n");
  std::string out;
  for (const std::string& piece : script.out) out += piece;
  EXPECT_THAT(out, HasSubstr("\"event\":\"skipped\",\"port\":\"/dev/ttyACM1\",\"serial\":"
                             "\"=0003\",\"flashed_at\":\"2026-12-16T08:00:00.000Z\",\"slot\":"
                             "\"/dev/ttyACM1\",\"location\":null}\n"));
  EXPECT_THAT(out, HasSubstr("\"event\":\"done\",\"port\":\"/dev/ttyACM2\",\"serial\":null,"));
}

// A record on a full disk: the lines wait in memory, no update starts, and
// the operator is told why. Here the disk is freed while the station runs.
TEST(StationLoop, RecordThatFailsHoldsNewStartsUntilItsLinesAreWritten) {
  Script script;
  std::atomic<int> ended{0};
  std::atomic<bool> disk_full{true};
  std::atomic<int> refused{0};
  std::atomic<bool> started_while_full{false};
  int freed_at = 0;
  // The second device comes while the record refuses the first one's line;
  // the disk is freed a few listings later.
  script.devices = [&](int listing) {
    std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "0001")};
    if (refused > 0) {
      devices.push_back(velk("/dev/ttyACM1", "0002"));
      if (freed_at == 0) freed_at = listing + 5;
    }
    if (freed_at != 0 && listing >= freed_at) disk_full = false;
    return devices;
  };
  script.stops = [&](int) { return ended == 2 ? 1 : 0; };
  LoopWorld world = script.world();
  world.record = [&](std::string_view line) -> Result<void, velk_update::IoError> {
    if (disk_full) {
      ++refused;
      return velk_update::unexpected(velk_update::IoError::from_os(kDiskFull));
    }
    script.records.emplace_back(line);
    return {};
  };
  UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
    if (port == "/dev/ttyACM1" && disk_full) started_while_full = true;
    auto outcome = report_and_succeed(observer);
    ++ended;
    return outcome;
  });
  const LoopEnd end = run_station(fast(), world, kFirmware, workers);
  // Every line is in the record in the end: nothing is missing.
  EXPECT_EQ(end.status, 0);
  EXPECT_FALSE(started_while_full);
  EXPECT_GE(refused, 2) << "tried again at the listings";
  ASSERT_EQ(script.records.size(), 2u);
  EXPECT_THAT(script.records[0], HasSubstr(",/dev/ttyACM0,0001,"));
  EXPECT_THAT(script.records[1], HasSubstr(",/dev/ttyACM1,0002,"));
  std::string out;
  for (const std::string& piece : script.out) out += piece;
  const auto failed = out.find(" record-failed no space left on the device; no update starts");
  const auto resumed = out.find(" record-resumed ");
  const auto second = out.find(" started /dev/ttyACM1 ");
  ASSERT_NE(failed, std::string::npos) << out;
  ASSERT_NE(resumed, std::string::npos) << out;
  EXPECT_LT(out.find(" done /dev/ttyACM0 "), failed);
  EXPECT_LT(failed, resumed);
  EXPECT_LT(resumed, second);
  EXPECT_EQ(out.find(" record-failed ", failed + 1), std::string::npos) << "said once";
  EXPECT_THAT(script.out.back(),
              HasSubstr("Z totals 2 done, 0 failed, 0 interrupted, 0 skipped, 0 not started\n"));
  EXPECT_EQ(script.err, "");
}

// The disk stays full until the station is stopped: the screen said so all
// along, the totals say so, and the lines not written go to standard error.
TEST(StationLoop, RecordStillFailingAtTheEndIsSaidAndFailsTheSession) {
  Script script;
  std::atomic<int> refused{0};
  std::atomic<int> refused_at{0};
  std::set<std::string> started;
  script.devices = [&](int listing) {
    std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "0001")};
    if (refused > 0) {
      devices.push_back(velk("/dev/ttyACM1", "0002"));
      if (refused_at == 0) refused_at = listing;
    }
    return devices;
  };
  script.stops = [&](int listing) { return refused_at != 0 && listing >= refused_at + 10 ? 1 : 0; };
  LoopWorld world = script.world();
  world.record = [&](std::string_view) -> Result<void, velk_update::IoError> {
    ++refused;
    return velk_update::unexpected(velk_update::IoError::from_os(kReadOnly));
  };
  UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
    started.insert(port);
    return report_and_succeed(observer);
  });
  script.size = [](int) { return front_end::TerminalSize{120, std::nullopt}; };
  LoopSettings settings = fast();
  settings.output = Output::Screen;
  const LoopEnd end = run_station(settings, world, kFirmware, workers);
  EXPECT_EQ(end.status, 1);
  EXPECT_THAT(started, ElementsAre("/dev/ttyACM0"));
  const std::string& last_screen = script.out[script.out.size() - 2];
  EXPECT_THAT(last_screen,
              HasSubstr("\rRECORD NOT WRITTEN: read-only file system; 1 line waiting, "
                        "no update starts\x1b[K\n\r1 done, 0 failed, 2 present since "));
  // The second device never started: the record held it.
  EXPECT_THAT(script.out.back(),
              HasSubstr("Z totals 1 done, 0 failed, 0 interrupted, 0 skipped, 1 not started; the "
                        "record could not be written (read-only file system): 1 line not in it\n"));
  EXPECT_THAT(script.err, StartsWith("velk-station: not in the record (read-only file system):\n"));
  EXPECT_THAT(script.err,
              HasSubstr(",/dev/ttyACM0,0001,fw.bin,64," + std::string(64, 'a') + ",done,,"));
}

// Standard output that takes nothing until the test lets it: the first write
// waits at the gate (a terminal stopped with Ctrl-S, a full pipe), and every
// write waits behind it.
struct StalledOutput {
  Gate gate;
  Gate stalled;  // opened once the first write waits
  std::mutex mutex;
  std::vector<std::string> written;
  bool first = true;

  OutputWriter::Write write() {
    return [this](std::string_view text) {
      bool wait = false;
      {
        const std::lock_guard lock(mutex);
        wait = std::exchange(first, false);
      }
      if (wait) {
        stalled.open();
        gate.wait();
      }
      const std::lock_guard lock(mutex);
      written.emplace_back(text);
    };
  }
};

// The second word of each event line: what happened.
std::vector<std::string> happenings(const std::vector<std::string>& written) {
  std::vector<std::string> names;
  for (const std::string& piece : written) {
    const std::size_t space = piece.find(' ');
    names.push_back(piece.substr(space + 1, piece.find(' ', space + 1) - space - 1));
  }
  return names;
}

// Output stalled from the first event line on: the first device is updated
// and recorded, a second one plugged meanwhile is found and started, and a
// second stop, or a signal that ends the station, ends the loop with the
// second one's update interrupted and recorded. The event lines all come
// once the output takes them again, in order.
TEST(StationLoop, StalledOutputHoldsUpNeitherTheRecordNorTheDevices) {
  // Any number: the loop only hands the signal on.
  constexpr int kEndingSignal = 3;
  struct Case {
    const char* name;
    int stops;
    int signal;
  };
  for (const Case& c : {Case{"second stop", 2, 0}, Case{"ending signal", 1, kEndingSignal}}) {
    SCOPED_TRACE(c.name);
    Script script;
    StalledOutput stalled;
    Gate second_update;
    std::atomic<bool> second_started{false};
    script.devices = [&](int) {
      std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "0001")};
      if (!script.records.empty()) devices.push_back(velk("/dev/ttyACM1", "0002"));
      return devices;
    };
    // Once the loop has taken the second update's first progress (a listing
    // after the one it was seen at): it was shown as started.
    int seen_at = 0;
    const auto interrupting = [&] {
      if (seen_at == 0 && second_started) seen_at = script.listings;
      return seen_at != 0 && script.listings > seen_at;
    };
    script.stops = [&](int) { return interrupting() ? c.stops : 0; };
    LoopWorld world = script.world();
    world.ending_signal = [&] { return interrupting() ? c.signal : 0; };
    UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
      if (port == "/dev/ttyACM1") {
        observer.progress({velk_update::UpdateStage::Erasing, 0, 64});
        second_started = true;
        second_update.wait();
      }
      return report_and_succeed(observer);
    });
    OutputWriter output(stalled.write(), stalled.write());
    const LoopEnd end = run_station(fast(), world, kFirmware, workers, output);
    EXPECT_TRUE(end.abandoned);
    EXPECT_EQ(end.status, 1);
    EXPECT_EQ(end.signal, c.signal);
    ASSERT_EQ(script.records.size(), 2u);
    EXPECT_THAT(script.records[0], HasSubstr(",/dev/ttyACM0,0001,fw.bin,64,"));
    EXPECT_THAT(script.records[0], HasSubstr(",done,,"));
    EXPECT_THAT(script.records[1], HasSubstr(",/dev/ttyACM1,0002,fw.bin,64,"));
    EXPECT_THAT(script.records[1], HasSubstr(",interrupted,,"));

    stalled.gate.open();
    ASSERT_TRUE(output.drain(10s));
    second_update.open();
    const std::lock_guard lock(stalled.mutex);
    ASSERT_FALSE(stalled.written.empty());
    EXPECT_THAT(
        happenings({stalled.written.begin(), stalled.written.end() - 1}),
        ElementsAre("start", "plugged", "started", "done", "plugged", "started", "interrupted"));
    EXPECT_THAT(stalled.written.back(),
                HasSubstr("Z totals 1 done, 0 failed, 1 interrupted, 0 skipped, 0 not started\n"));
  }
}

// A terminal stopped while the first screen was being drawn: the screens
// meanwhile are never drawn, and the one drawn once it takes output again
// shows the present and goes back up over the lines drawn before it.
TEST(StationLoop, StalledScreenIsDrawnAsItIsNowOnceFreed) {
  Script script;
  StalledOutput stalled;
  std::atomic<int> ended{0};
  script.devices = [&](int) {
    std::vector<PortInfo> devices = {velk("/dev/ttyACM0", "0001")};
    if (!script.records.empty()) {
      devices.push_back(velk("/dev/ttyACM1", "0002"));
      devices.push_back(velk("/dev/ttyACM2", "0003"));
    }
    return devices;
  };
  script.stops = [&](int) { return ended == 3 ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    // The first screen, then no other until the output takes it.
    stalled.stalled.wait();
    auto outcome = report_and_succeed(observer);
    ++ended;
    return outcome;
  });
  LoopSettings settings = fast();
  settings.output = Output::Screen;
  OutputWriter output(stalled.write(), stalled.write());
  const LoopEnd end = run_station(settings, script.world(), kFirmware, workers, output);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(script.records.size(), 3u);

  stalled.gate.open();
  ASSERT_TRUE(output.drain(10s));
  const std::lock_guard lock(stalled.mutex);
  // The first screen (the firmware, a device and the totals), the present,
  // the totals line.
  ASSERT_EQ(stalled.written.size(), 3u);
  EXPECT_THAT(stalled.written[0], StartsWith("\rfw.bin  sha256 aaaaaaaaaaaa\x1b[K\n"
                                             "\r/dev/ttyACM0  0001  "));
  EXPECT_EQ(std::count(stalled.written[0].begin(), stalled.written[0].end(), '\n'), 3);
  const std::string& present = stalled.written[1];
  EXPECT_THAT(present, StartsWith("\x1b[3A\rfw.bin  sha256 aaaaaaaaaaaa\x1b[K\n"
                                  "\r/dev/ttyACM0  0001  done in "));
  EXPECT_THAT(present, HasSubstr("\r/dev/ttyACM1  0002  done in "));
  EXPECT_THAT(present, HasSubstr("\r/dev/ttyACM2  0003  done in "));
  EXPECT_THAT(present, HasSubstr("\r3 done, 0 failed, 3 present since "));
  EXPECT_THAT(stalled.written[2],
              HasSubstr("Z totals 3 done, 0 failed, 0 interrupted, 0 skipped, 0 not started\n"));
}

// A port this user may not open: shown with the advice and tried again at the
// held ports' pace, with one event, and neither a failure nor a record line.
TEST(StationLoop, NoAccessIsRetriedNeitherCountedNorRecorded) {
  Script script;
  std::atomic<int> tries{0};
  script.devices = [](int) { return std::vector<PortInfo>{velk("/dev/ttyACM0", "0001")}; };
  script.stops = [&](int) { return tries >= 3 ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    if (++tries < 3) {
      return Result<void, ByteModeError>(velk_update::unexpected(ByteModeError::serial(
          {velk_update::SerialErrorKind::no_device(), "Permission denied",
           velk_update::PortRefusal{velk_update::PortRefusal::Kind::NoAccess}})));
    }
    return report_and_succeed(observer);
  });
  LoopWorld world = script.world();
  std::vector<std::string> asked;
  world.access_advice = [&](const std::string& port) {
    asked.push_back(port);
    return std::string("crw-rw---- root:dialout: add ann to group dialout");
  };
  const LoopEnd end = run_station(fast(), world, kFirmware, workers);
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(tries, 3);
  EXPECT_THAT(asked, ElementsAre("/dev/ttyACM0", "/dev/ttyACM0"));
  ASSERT_EQ(script.records.size(), 1u);
  EXPECT_THAT(script.records[0], HasSubstr(",done,"));
  std::string out;
  for (const std::string& piece : script.out) out += piece;
  const std::string event =
      " no-access /dev/ttyACM0 serial 0001: crw-rw---- root:dialout: add ann to group dialout\n";
  ASSERT_THAT(out, HasSubstr(event));
  EXPECT_EQ(out.find(event), out.rfind(event));
  EXPECT_THAT(out, Not(HasSubstr(" failed ")));
  EXPECT_THAT(script.out.back(),
              HasSubstr("Z totals 1 done, 0 failed, 0 interrupted, 0 skipped, 0 not started\n"));
}

TEST(StationLoop, BellRingsOncePerFailure) {
  Script script;
  std::atomic<int> ended{0};
  script.devices = [](int) {
    return std::vector<PortInfo>{velk("/dev/ttyACM0", ""), velk("/dev/ttyACM1", ""),
                                 velk("/dev/ttyACM2", "")};
  };
  script.stops = [&](int) { return ended == 3 ? 1 : 0; };
  UpdateWorkers workers([&](const std::string& port, velk_update::ProgressObserver& observer) {
    auto outcome = port == "/dev/ttyACM1"
                       ? report_and_succeed(observer)
                       : Result<void, ByteModeError>(velk_update::unexpected(
                             ByteModeError::io(velk_update::IoError::timed_out())));
    ++ended;
    return outcome;
  });
  LoopSettings settings = fast();
  settings.output = Output::Screen;
  settings.bell = true;
  EXPECT_EQ(run_station(settings, script.world(), kFirmware, workers).status, 1);
  EXPECT_EQ(std::count(script.out.begin(), script.out.end(), "\a"), 2);
}

// The station on a terminal with `ports` present from the start, each updated
// once the first screen is drawn, and asked to stop when they all are;
// `ended` counts the updates that ended.
void run_on_screen(Script& script, const std::vector<PortInfo>& ports, std::atomic<int>& ended) {
  const auto count = static_cast<int>(ports.size());
  script.devices = [ports](int) { return ports; };
  script.stops = [&ended, count](int) { return ended == count ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    // The screens drawn meanwhile may be skipped, but not this one.
    script.wait_written(1);
    auto outcome = report_and_succeed(observer);
    ++ended;
    return outcome;
  });
  LoopSettings settings = fast();
  settings.output = Output::Screen;
  ASSERT_EQ(run_station(settings, script.world(), kFirmware, workers).status, 0);
}

TEST(StationLoop, ScreenIsRedrawnInPlace) {
  Script script;
  std::atomic<int> ended{0};
  run_on_screen(script, {velk("/dev/ttyACM0", "0001")}, ended);
  // Every draw after the first goes back up over the lines drawn before:
  // three (the firmware's, the device's, the totals), and four once the stop
  // line is drawn (the draws between the first and the last may be skipped).
  ASSERT_GE(script.out.size(), 3u);
  EXPECT_THAT(script.out[0],
              StartsWith("\rfw.bin  sha256 aaaaaaaaaaaa\x1b[K\n\r/dev/ttyACM0  0001  "));
  for (std::size_t i = 1; i + 1 < script.out.size(); ++i) {
    const auto before = std::count(script.out[i - 1].begin(), script.out[i - 1].end(), '\n');
    EXPECT_THAT(script.out[i], StartsWith("\x1b[" + std::to_string(before) + "A\r")) << i;
  }
  const std::string& last_screen = script.out[script.out.size() - 2];
  EXPECT_THAT(last_screen, HasSubstr("  0001  done in "));
  EXPECT_THAT(last_screen, HasSubstr("\r1 done, 0 failed, 1 present since "));
}

// The height is read at each draw: a lower window is cleared and drawn afresh
// within it, and no draw after that takes more lines than fit above the
// cursor's row.
TEST(StationLoop, ScreenFollowsTheWindowsHeight) {
  Script script;
  std::atomic<int> ended{0};
  // The window gets lower once the screen is drawn.
  script.size = [&](int) {
    const std::lock_guard lock(script.mutex);
    return front_end::TerminalSize{60, script.out.empty() ? 10 : 4};
  };
  run_on_screen(
      script,
      {velk("/dev/ttyACM0", "0001"), velk("/dev/ttyACM1", "0002"), velk("/dev/ttyACM2", "0003")},
      ended);
  // The last piece written is the totals line after the screen.
  ASSERT_GE(script.out.size(), 3u);
  const auto draws = std::vector<std::string>(script.out.begin(), script.out.end() - 1);
  const auto lower = std::find_if(draws.begin(), draws.end(), [](const std::string& draw) {
    return draw.starts_with("\x1b[H\x1b[2J");
  });
  ASSERT_NE(lower, draws.end());
  for (auto draw = draws.begin(); draw != draws.end(); ++draw) {
    EXPECT_LE(std::count(draw->begin(), draw->end(), '\n'), draw < lower ? 5 : 3) << *draw;
  }
  // The last draw is the stopped station's: the stop line takes a row, and
  // the firmware's line one, so no device has a row.
  EXPECT_THAT(draws.back(), HasSubstr("\rstopping: Ctrl-C again to interrupt\x1b[K\n"
                                      "\r3 done, 0 failed, 3 present since "));
}

}  // namespace
}  // namespace station_tool
