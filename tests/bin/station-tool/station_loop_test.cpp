// The station's loop with a scripted listing over time, scripted updates and
// scripted Ctrl-C: what starts, at most N at once, the record's lines, the
// event lines, stopping once and twice.
#include "bin/station-tool/station_loop.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "base/io_error.hpp"
#include "bin/station-tool/error_forms.hpp"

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

PortInfo velk(const std::string& port, const std::string& serial) {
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
  std::function<update_tool::TerminalSize(int listing)> size = [](int) {
    return update_tool::TerminalSize{60, std::nullopt};
  };
  std::atomic<int> listings{0};
  std::mutex mutex;
  std::vector<std::string> out;
  std::vector<std::string> records;

  LoopWorld world() {
    LoopWorld w;
    w.list = [this]() -> Result<std::vector<PortInfo>, velk_update::SerialError> {
      return devices(++listings);
    };
    w.write_out = [this](std::string_view text) {
      const std::lock_guard lock(mutex);
      out.emplace_back(text);
    };
    w.write_err = [](std::string_view) {};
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
  EXPECT_THAT(script.out.back(), "velk-station: 1 done, 1 failed\n");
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
  EXPECT_THAT(script.out.back(), HasSubstr("\"event\":\"totals\",\"done\":0,\"failed\":1}\n"));
  EXPECT_THAT(script.out[script.out.size() - 2],
              HasSubstr("\"event\":\"interrupted\",\"port\":\"/dev/ttyACM0\",\"serial\":\"7\""));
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

// A port this user may not open: shown with the advice and tried again at the
// held ports' pace, with one event, and neither a failure nor a record line.
TEST(StationLoop, NoAccessIsRetriedNeitherCountedNorRecorded) {
  if (no_access_messages().empty()) GTEST_SKIP() << "no refusal tells no access from held here";
  Script script;
  std::atomic<int> tries{0};
  script.devices = [](int) { return std::vector<PortInfo>{velk("/dev/ttyACM0", "0001")}; };
  script.stops = [&](int) { return tries >= 3 ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
    if (++tries < 3) {
      return Result<void, ByteModeError>(velk_update::unexpected(ByteModeError::serial(
          {velk_update::SerialErrorKind::no_device(), no_access_messages().front()})));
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
  EXPECT_EQ(script.out.back(), "velk-station: 1 done, 0 failed\n");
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
// at once, and asked to stop when they all are; `ended` counts the updates
// that ended.
void run_on_screen(Script& script, const std::vector<PortInfo>& ports, std::atomic<int>& ended) {
  const auto count = static_cast<int>(ports.size());
  script.devices = [ports](int) { return ports; };
  script.stops = [&ended, count](int) { return ended == count ? 1 : 0; };
  UpdateWorkers workers([&](const std::string&, velk_update::ProgressObserver& observer) {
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
  // Every draw after the first goes back up over the lines drawn before: two,
  // and three once the stop line is drawn.
  ASSERT_GE(script.out.size(), 3u);
  EXPECT_THAT(script.out[0], StartsWith("\r/dev/ttyACM0  0001  "));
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
    return update_tool::TerminalSize{60, script.out.empty() ? 10 : 4};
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
    EXPECT_LE(std::count(draw->begin(), draw->end(), '\n'), draw < lower ? 4 : 3) << *draw;
  }
  // The last draw is the stopped station's: the stop line takes a row.
  EXPECT_THAT(draws.back(), HasSubstr("\r... and 3 more: 3 done\x1b[K\n"
                                      "\rstopping: Ctrl-C again to interrupt\x1b[K\n"
                                      "\r3 done, 0 failed, 3 present since "));
}

}  // namespace
}  // namespace station_tool
