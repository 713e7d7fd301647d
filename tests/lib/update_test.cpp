/*
 * Runs whole updates in-process against a scripted device and compares four things: the requests
 * sent, the state the device ends in, the log records and the returned error. A test calls start()
 * for a fresh device, may then script a reaction to one command, and calls update(), which hands
 * the device's link to run_update. Log records gather in one shared capture logger and are removed
 * when taken, so each run's records can be read only once. The image limit is checked on its own,
 * and then through run_update with an image too large to send.
 */
#include "lib/update.hpp"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "byte_mode/console.hpp"
#include "lib/device.hpp"
#include "lib/image_limit.hpp"
#include "serial/serial_link.hpp"
#include "support/capture_logger.hpp"
#include "support/scripted_device.hpp"
#include "support/timed_out.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::Console;
using testing::kTimedOut;
using testing::Record;
using testing::ScriptedDevice;
using velk_sim::Command;
using velk_sim::Reaction;

// The procedure logs these three in this order, and a failure cuts the sequence short: a refused
// erase leaves only the first, a refused write the first two.
const Record kErasing{log::Level::Info, "velk_update", "Erasing update region"};
const Record kWriting{log::Level::Info, "velk_update", "Writing update"};
const Record kRequesting{log::Level::Info, "velk_update",
                         "Requesting firmware update at next shutdown"};

// The tests use 7, which comes back as McuError(InvalidCommand), and 226, which comes back as
// LpmcuError(BadFlashPointer).
Reaction with_status(std::uint16_t status) {
  Reaction reaction;
  reaction.status = status;
  return reaction;
}

// Only the request it is attached to goes unanswered; a Disable sent afterwards still gets its
// reply.
Reaction silent() {
  Reaction reaction;
  reaction.silent = true;
  return reaction;
}

// Every byte value occurs, and no two neighbouring chunks look alike.
Bytes image_of(std::size_t size) {
  Bytes image(size);
  // i * 7 alone repeats every 256 bytes, which is exactly eight chunks, so chunks 0 and 8 would be
  // equal and a mix-up between them would not show. The second term breaks the repeat: byte 0 is
  // 0, while byte 256 is 1792 + 1, which is 1 after the cast.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return image;
}

class UpdateTest : public ::testing::Test {
 protected:
  // The logger is shared by the tests, so what an earlier one left behind has to go first.
  void SetUp() override { testing::capture_logger().clear(); }

  // Replaces the device, so a loop that calls this for each case starts with no frames, no region
  // and no scripted reactions from the case before.
  void start(Console console = {}) { device_ = std::make_shared<ScriptedDevice>(console); }

  // Needs start() first, because the link is made from device_.
  Result<void, ByteModeError> update(std::span<const std::uint8_t> image) {
    auto done = run_update(ScriptedDevice::link(device_), image, testing::kShortTimeouts);
    // Closed before run_update returned, on every path.
    EXPECT_TRUE(device_->released());
    return done;
  }

  // Taking empties the logger: a second call returns only what was logged in between.
  static std::vector<Record> records() { return testing::capture_logger().take(); }

  // The records of the update procedure itself, without the connection's.
  static std::vector<Record> procedure_records() {
    // The connection's records are taken as well and dropped, so a test that needs both kinds must
    // call records() once and filter the result itself.
    std::vector<Record> out;
    for (auto& record : records()) {
      if (record.target == log::kTargetUpdate) out.push_back(std::move(record));
    }
    return out;
  }

  std::vector<Command> commands() const { return device_->commands(); }

  // The full sequence of an update that reaches its end: 100 bytes need four writes and so give
  // seven commands.
  static std::vector<Command> update_commands(std::size_t writes) {
    std::vector<Command> out = {Command::EraseSwap};
    out.insert(out.end(), writes, Command::WriteSwap);
    out.push_back(Command::RequestReset);
    out.push_back(Command::Disable);
    return out;
  }

  // Shared with the link, so the test can still inspect the device after run_update has let go of
  // its side.
  std::shared_ptr<ScriptedDevice> device_;
};

TEST_F(UpdateTest, ImageIsWrittenInChunksOf32AtIncreasingOffsets) {
  using Chunk = std::pair<std::uint32_t, std::size_t>;  // offset, length
  struct Case {
    std::size_t size;
    std::vector<Chunk> chunks;
  };
  // Sizes on both sides of a chunk boundary: 32 fills one chunk, 33 puts a single byte in a second
  // one at offset 32. The empty image sends no write, yet still erases and requests the reset.
  const Case cases[] = {
      {0, {}},
      {1, {{0, 1}}},
      {32, {{0, 32}}},
      {33, {{0, 32}, {32, 1}}},
      {64, {{0, 32}, {32, 32}}},
      {100, {{0, 32}, {32, 32}, {64, 32}, {96, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    start();
    records();
    const Bytes image = image_of(c.size);
    auto done = update(image);
    ASSERT_TRUE(done) << done.error().to_string();

    const auto frames = device_->frames();
    EXPECT_EQ(commands(), update_commands(c.chunks.size()));
    std::vector<Chunk> chunks;
    for (const auto& frame : frames) {
      if (frame.command() != Command::WriteSwap) continue;
      chunks.push_back({frame.address(), frame.data().size()});
      // The address doubles as an index into the image, so a chunk with the right length but the
      // wrong offset fails here.
      EXPECT_TRUE(
          std::equal(frame.data().begin(), frame.data().end(), image.begin() + frame.address()));
    }
    EXPECT_EQ(chunks, c.chunks);
    EXPECT_EQ(device_->region(), image);
    EXPECT_TRUE(device_->reset_scheduled());
    EXPECT_FALSE(device_->in_byte_mode());
    EXPECT_EQ(procedure_records(), (std::vector<Record>{kErasing, kWriting, kRequesting}));
  }
}

TEST_F(UpdateTest, RecordsFollowTheOrderOfTheProcedure) {
  start();
  // 33 bytes make a second chunk of one byte, short enough to spell out below: offset 32 as four
  // little-endian bytes, then the data byte 32 * 7 = 224. The 6 in its header counts the leading
  // 2, the offset and that byte.
  ASSERT_TRUE(update(image_of(33)));
  std::vector<std::string> messages;
  for (const auto& record : records()) messages.push_back(record.message);
  const std::vector<std::string> head = {
      "Erasing update region",
      "Sending command LPMCU(EraseSwap)",
      "Sending command bytes: [1, 6, 0, 0, 1, 0, 0, 0, 3]",
      "Reading response to command",
      "Received header bytes: [1, 6, 0, 0, 0, 0, 0, 0]",
      "Writing update",
  };
  ASSERT_GT(messages.size(), head.size());
  EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + head.size()), head);
  const std::vector<std::string> tail = {
      "Sending command LPMCU(WriteSwap(32, [224]))",
      "Sending command bytes: [1, 6, 0, 0, 6, 0, 0, 0, 2, 32, 0, 0, 0, 224]",
      "Reading response to command",
      "Received header bytes: [1, 6, 0, 0, 0, 0, 0, 0]",
      "Requesting firmware update at next shutdown",
      "Sending command LPMCU(RequestReset)",
      "Sending command bytes: [1, 6, 0, 0, 1, 0, 0, 0, 0]",
      "Reading response to command",
      "Received header bytes: [1, 6, 0, 0, 0, 0, 0, 0]",
      "Sending command Disable",
      "Sending command bytes: [1, 5, 0, 0, 0, 0, 0, 0]",
      "Reading response to command",
      "Received header bytes: [1, 5, 0, 0, 0, 0, 0, 0]",
  };
  // The 4 are the records of the first, full chunk: the command, its bytes, the wait for the
  // response and the header received. That gives 6 + 4 + 13 = 23.
  EXPECT_EQ(messages.size(), head.size() + 4 + tail.size());
  EXPECT_EQ(std::vector<std::string>(messages.end() - static_cast<std::ptrdiff_t>(tail.size()),
                                     messages.end()),
            tail);
}

TEST_F(UpdateTest, LargerImageArrivesByteExact) {
  start();
  const Bytes image = image_of(40'009);
  ASSERT_TRUE(update(image));
  // Makes sure the image really holds all 256 byte values, so that a value altered on the way
  // could not go unnoticed.
  std::array<bool, 256> seen{};
  for (const auto byte : image) seen[byte] = true;
  ASSERT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
  EXPECT_EQ(device_->region(), image);
  // One erase, the writes rounded up, then the reset request and Disable. 40009 bytes are 1250
  // full chunks and one of 9 bytes, so 1 + 1251 + 2 = 1254 frames.
  EXPECT_EQ(device_->frames().size(), 1 + (40'009 + 31) / 32 + 2);
  EXPECT_TRUE(device_->reset_scheduled());
}

// Counts what the update reports, in order.
class ProgressLog final : public ProgressObserver {
 public:
  void progress(const UpdateProgress& now) override { seen.push_back(now); }
  std::vector<UpdateProgress> seen;
};

TEST_F(UpdateTest, ObserverHearsOfTheEraseAndOfEveryAcknowledgedChunk) {
  const auto erasing = [](std::uint64_t total) {
    return UpdateProgress{UpdateStage::Erasing, 0, total};
  };
  const auto written = [](std::uint64_t done, std::uint64_t total) {
    return UpdateProgress{UpdateStage::Writing, done, total};
  };
  struct Case {
    std::size_t size;
    std::size_t failing_write;  // 0: none fails
    std::vector<UpdateProgress> expected;
  };
  // The reported count is cumulative and ends at the image size, not at a multiple of 32: 32, 64,
  // 96, 100. An empty image has its erase announced with a total of 0 and no writing report after
  // it.
  const Case cases[] = {
      {0, 0, {erasing(0)}},
      {100,
       0,
       {erasing(100), written(32, 100), written(64, 100), written(96, 100), written(100, 100)}},
      // Only acknowledged chunks count: the refused third is not reported.
      {100, 3, {erasing(100), written(32, 100), written(64, 100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    start();
    if (c.failing_write != 0)
      device_->on_command(Command::WriteSwap, with_status(226), c.failing_write);
    ProgressLog log;
    // Calls run_update directly because the fixture's update() takes no observer.
    auto done =
        run_update(ScriptedDevice::link(device_), image_of(c.size), testing::kShortTimeouts, &log);
    EXPECT_EQ(done.has_value(), c.failing_write == 0);
    EXPECT_EQ(log.seen, c.expected);
  }
  // A refused erase: erasing was announced, nothing written.
  start();
  device_->on_command(Command::EraseSwap, with_status(7));
  ProgressLog log;
  EXPECT_FALSE(
      run_update(ScriptedDevice::link(device_), image_of(64), testing::kShortTimeouts, &log));
  EXPECT_EQ(log.seen, std::vector<UpdateProgress>{erasing(64)});
}

TEST_F(UpdateTest, FailedEraseWritesNothingAndNeverRequestsTheReset) {
  start();
  device_->on_command(Command::EraseSwap, with_status(7));
  auto done = update(image_of(100));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), "DataError(McuError(InvalidCommand))");
  // Disable still goes out after the failure, which is how the device gets out of byte mode.
  EXPECT_EQ(commands(), (std::vector<Command>{Command::EraseSwap, Command::Disable}));
  EXPECT_FALSE(device_->reset_scheduled());
  EXPECT_FALSE(device_->in_byte_mode());
  // The writing record is absent because it is logged only once the erase has been acknowledged.
  EXPECT_EQ(procedure_records(), std::vector<Record>{kErasing});
}

TEST_F(UpdateTest, FailedWriteStopsTheUpdateWithItsError) {
  // 100 bytes make four writes, so this refuses the first, one in the middle and the last. The
  // refused write was itself sent, hence k writes in the expected commands and none after it.
  for (const std::size_t k : {1u, 3u, 4u}) {
    SCOPED_TRACE(k);
    start();
    device_->on_command(Command::WriteSwap, with_status(226), k);
    auto done = update(image_of(100));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().to_string(), "DataError(LpmcuError(BadFlashPointer))");
    std::vector<Command> expected = {Command::EraseSwap};
    expected.insert(expected.end(), k, Command::WriteSwap);
    expected.push_back(Command::Disable);
    EXPECT_EQ(commands(), expected);
    EXPECT_FALSE(device_->reset_scheduled());
    EXPECT_EQ(procedure_records(), (std::vector<Record>{kErasing, kWriting}));
  }
}

TEST_F(UpdateTest, UnansweredResetRequestTimesOutAfterClosing) {
  start();
  device_->on_command(Command::RequestReset, silent());
  auto done = update(image_of(40));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), kTimedOut);
  // 40 bytes make two writes. The sequence is complete, as Disable is sent even though the reset
  // request got no answer.
  EXPECT_EQ(commands(), update_commands(2));
  EXPECT_FALSE(device_->in_byte_mode());
  auto logged = records();
  // The time-out is handed to the caller and not logged. An error record would mean that leaving
  // byte mode had failed too.
  EXPECT_TRUE(std::none_of(logged.begin(), logged.end(),
                           [](const Record& r) { return r.level == log::Level::Error; }));
}

TEST_F(UpdateTest, FailedDisableLeavesASuccessfulUpdateSuccessful) {
  start();
  device_->on_command(Command::Disable, with_status(7));
  auto done = update(image_of(33));
  EXPECT_TRUE(done) << done.error().to_string();
  EXPECT_TRUE(device_->reset_scheduled());
  const auto logged = records();
  ASSERT_FALSE(logged.empty());
  // By the time Disable is refused the installation is already scheduled, so the refusal is only
  // logged, as the last record, and does not become the result.
  EXPECT_EQ(logged.back(),
            (Record{log::Level::Error, "velk_update::byte_mode",
                    "Error exiting byte mode: DataError(McuError(InvalidCommand))"}));
}

TEST_F(UpdateTest, PortThatCannotBeOpenedEndsTheUpdateWithoutARecordOfIt) {
  const std::string missing = "/dev/velk-no-such-port";
  auto done = run_update(missing, image_of(10));
  ASSERT_FALSE(done);
  // Opening the same path directly yields the error to compare with, so the test does not spell
  // out the system's own wording.
  auto link = SerialLink::open(missing, kDeviceBaudRate);
  ASSERT_FALSE(link);
  EXPECT_EQ(done.error(), ByteModeError::serial(link.error()));
  EXPECT_EQ(procedure_records(), std::vector<Record>{});
}

TEST_F(UpdateTest, DeviceIgnoringTheByteModeCommandFailsAtTheErase) {
  Console console;
  console.ignores_command = true;
  start(console);
  auto done = update(image_of(100));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().to_string(), kTimedOut);
  // Only the erase went out before the connection was closed.
  Bytes expected(kByteModeCommand.begin(), kByteModeCommand.end());
  // Nine bytes of erase request, a header and one payload byte, followed by the eight-byte
  // Disable, which is a header alone.
  expected.insert(expected.end(), {1, 6, 0, 0, 1, 0, 0, 0, 3, 1, 5, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(device_->written(), expected);
  const auto logged = records();
  ASSERT_FALSE(logged.empty());
  // Disable goes unanswered as well. The erase's time-out is the one returned, while this second
  // one appears only in the log.
  EXPECT_EQ(logged.back(), (Record{log::Level::Error, "velk_update::byte_mode",
                                   "Error exiting byte mode: " + std::string(kTimedOut)}));
  // Filtered from the copy in hand, since records() has already emptied the logger and
  // procedure_records() would find nothing.
  std::vector<Record> procedure;
  std::copy_if(logged.begin(), logged.end(), std::back_inserter(procedure),
               [](const Record& r) { return r.target == log::kTargetUpdate; });
  EXPECT_EQ(procedure, std::vector<Record>{kErasing});
}

TEST(ImageLimit, ImagesUpTo4GiBFit) {
  EXPECT_TRUE(check_image_size(0));
  // 2^32 bytes still fit, because an offset names the start of a chunk: the last one begins at
  // 4294967264, within 32 bits.
  EXPECT_TRUE(check_image_size(kMaxImageSize));
  auto refused = check_image_size(kMaxImageSize + 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            ByteModeError::io(IoError::custom(
                IoErrorKind::FileTooLarge,
                "firmware image of 4294967297 bytes does not fit the 32-bit update offset (at "
                "most 4294967296 bytes)")));
  // A stream stopped once it was over the limit has no size to give.
  EXPECT_EQ(image_too_large(std::nullopt),
            IoError::custom(IoErrorKind::FileTooLarge,
                            "firmware image of more than 4294967296 bytes does not fit the 32-bit "
                            "update offset (at most 4294967296 bytes)"));
}

#ifndef _WIN32
TEST_F(UpdateTest, ImageOverTheLimitIsRefusedBeforeThePortIsOpened) {
  // Address space only: the pages are never touched, so nothing is allocated.
  const std::size_t size = kMaxImageSize + 1;
  // PROT_NONE also makes reading any byte of the image crash the test, so passing shows that the
  // size alone leads to the refusal.
  void* reserved =
      mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) GTEST_SKIP() << "cannot reserve 4 GiB of address space";
  const std::span<const std::uint8_t> image(static_cast<const std::uint8_t*>(reserved), size);

  start();
  auto done = update(image);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), check_image_size(size).error());
  // Refused first even where the port is missing.
  auto missing = run_update("/dev/velk-no-such-port", image);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), done.error());
  // The span points into this mapping, so it may go only after the last run_update that takes it.
  munmap(reserved, size);

  // The device must have noticed nothing at all: no record logged, no byte written, no time-out
  // noted.
  EXPECT_EQ(records(), std::vector<Record>{});
  EXPECT_TRUE(device_->written().empty());
  EXPECT_TRUE(device_->timeouts().empty());
}
#endif

}  // namespace
}  // namespace velk_update
