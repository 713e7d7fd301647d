/*
 * Drives a ByteMode connection against a ScriptedDevice and checks what the caller gets back,
 * which bytes reached the device, which time-outs were set or ran out, and which log records were
 * written. A test scripts the device first, then connects through the fixture, sends requests, and
 * destroys the connection to trigger the closing Disable exchange. Log records pass through one
 * shared capture logger that is emptied whenever it is read, so the order of those reads decides
 * which step a comparison covers. The cases move from normal opening and exchanges to failures at
 * each stage, and end with ownership across moves.
 */
#include "byte_mode/byte_mode.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_mode/console.hpp"
#include "lib/device.hpp"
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
using Durations = std::vector<std::chrono::nanoseconds>;

constexpr Timeouts kShort = testing::kShortTimeouts;
const Bytes kCommand(kByteModeCommand.begin(), kByteModeCommand.end());
// The frame that closing sends: marker 1, command 5 and a zero payload length in the last four
// bytes.
const Bytes kDisableFrame = {1, 5, 0, 0, 0, 0, 0, 0};

Record debug(std::string message) {
  return {log::Level::Debug, std::string(log::kTargetByteMode), std::move(message)};
}
Record trace(std::string message) {
  return {log::Level::Trace, std::string(log::kTargetByteMode), std::move(message)};
}
Record error(std::string message) {
  return {log::Level::Error, std::string(log::kTargetByteMode), std::move(message)};
}

// Builds expected text without calling decimal_bytes, so an error in that formatter cannot hide by
// appearing on both sides of a comparison.
std::string decimal_list(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

// Joins expected byte, record and duration lists. The left operand is taken by value, so the
// caller's list, such as kCommand, stays unchanged.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The records of one exchange whose header was accepted and had no payload.
std::vector<Record> exchange_records(const std::string& form, const std::string& sent,
                                     const std::string& header) {
  // Sent bytes are expected in decimal but the header in hex, so a status of 229 shows up as e5.
  // The order matters, because tests compare whole vectors.
  return {debug("Sending command " + form), trace("Sending command bytes: " + sent),
          debug("Reading response to command"), trace("Received header bytes: " + header)};
}

// The default is a successful answer with no payload. Tests pass another header when the closing
// exchange reads stray bytes instead.
std::vector<Record> disable_records(const std::string& header = "[1, 5, 0, 0, 0, 0, 0, 0]") {
  return exchange_records("Disable", "[1, 5, 0, 0, 0, 0, 0, 0]", header);
}

// A device reaction with only the named fields changed.
template <class Set>
Reaction react(Set set) {
  Reaction reaction;
  set(reaction);
  return reaction;
}

// Fixture that holds the scripted device and opens connections to it. Call start() before enter()
// or open(), since both use the current device_.
class ByteModeTest : public ::testing::Test {
 protected:
  // The capture logger outlives a single test, so records left by an earlier one would otherwise
  // show up in the first comparison.
  void SetUp() override { testing::capture_logger().clear(); }

  // Each call replaces device_ with a fresh one, which lets table tests run every case with new
  // call counts and an empty write history.
  ScriptedDevice& start(Console console = {}) {
    device_ = std::make_shared<ScriptedDevice>(std::move(console));
    return *device_;
  }

  // Hands back the raw Result, for tests that expect opening to fail or that need their own
  // time-outs.
  Result<ByteMode, ByteModeError> enter(const Timeouts& timeouts = kShort) {
    return ByteMode::over(ScriptedDevice::link(device_), timeouts);
  }

  // For tests that need a working connection. ASSERT macros cannot be used in a function that
  // returns a value, so a failure is recorded here and the caller must still check the optional
  // before using it.
  std::optional<ByteMode> open() {
    auto mode = enter();
    EXPECT_TRUE(mode) << mode.error().to_string();
    if (!mode) return std::nullopt;
    return std::move(mode).value();
  }

  // Takes the records out of the logger, so a second call returns only what was logged since the
  // first. Tests also call it as a bare statement to drop the records of earlier steps.
  static std::vector<Record> records() { return testing::capture_logger().take(); }

  // Shared with the link, so the test can still question the device after the connection has been
  // destroyed.
  std::shared_ptr<ScriptedDevice> device_;
};

TEST_F(ByteModeTest, SilentConsoleOpensWithoutGarbageAndCloseLeavesByteMode) {
  start();
  auto mode = open();
  ASSERT_TRUE(mode);
  // Nothing arrived during the drain, so not even an empty "Discarding" record may appear.
  EXPECT_EQ(records(), std::vector<Record>{});
  EXPECT_TRUE(device_->in_byte_mode());
  EXPECT_EQ(device_->written(), kCommand);
  // One drain read ran out its window; answers then get theirs.
  EXPECT_EQ(device_->expired(), Durations{kShort.drain_read});
  EXPECT_EQ(device_->timeouts(), (Durations{kShort.drain_read, kShort.answer}));

  // Destroying the connection runs the Disable exchange, so its records, its command and the
  // release of the device can be checked only after this.
  mode.reset();
  EXPECT_EQ(records(), disable_records());
  EXPECT_EQ(device_->commands(), std::vector<Command>{Command::Disable});
  EXPECT_FALSE(device_->in_byte_mode());
  EXPECT_TRUE(device_->released());
}

TEST_F(ByteModeTest, ConsoleReplyIsDiscardedIn32ByteReads) {
  Console console;
  for (int i = 0; i < 7; ++i)
    console.reply = console.reply + Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
  const Bytes reply = console.reply;  // 70 bytes
  start(console);
  auto mode = open();
  ASSERT_TRUE(mode);
  // The drain reads at most 32 bytes at a time, so 70 bytes split into 32, 32 and 6. Offsets 64 to
  // 69 of the repeating digits hold '4' to '9', which print as 52 to 57.
  EXPECT_EQ(records(), (std::vector<Record>{
                           trace("Discarding 32 bytes of garbage: " +
                                 decimal_list(Bytes(reply.begin(), reply.begin() + 32))),
                           trace("Discarding 32 bytes of garbage: " +
                                 decimal_list(Bytes(reply.begin() + 32, reply.begin() + 64))),
                           trace("Discarding 6 bytes of garbage: [52, 53, 54, 55, 56, 57]"),
                       }));
  // The short read waited out its window, and so did the one that got nothing.
  EXPECT_EQ(device_->expired(), (Durations{kShort.drain_read, kShort.drain_read}));
  // Nothing of the reply is left for the first answer.
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
}

TEST_F(ByteModeTest, ReplyThatComesLaterThanOneDrainReadIsNotDrained) {
  Console console;
  console.reply = {'o', 'k', '\r', '\n'};
  // The drain stops at the first read that gets nothing, here after one window. Text due after two
  // windows is therefore still to come when the first exchange starts, and is refused as a bad
  // header.
  console.reply_after = 2 * kShort.drain_read;
  start(console);
  auto mode = open();
  ASSERT_TRUE(mode);
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "DataError(InvalidResponseData)");
}

TEST_F(ByteModeTest, ExchangeWritesItsRecordsInOrder) {
  start();
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  ASSERT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  const Bytes data = {170, 187};
  ASSERT_TRUE(mode->send(Request::lpmcu(WriteSwap{32, data})));
  // A frame is an eight-byte header followed by the payload, whose length sits in header bytes 4
  // to 7, low byte first. WriteSwap has length 7: one byte for the operation (2), four for the
  // offset 32 and two for the data.
  EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                        "[1, 6, 0, 0, 0, 0, 0, 0]") +
                           exchange_records("LPMCU(WriteSwap(32, [170, 187]))",
                                            "[1, 6, 0, 0, 7, 0, 0, 0, 2, 32, 0, 0, 0, 170, 187]",
                                            "[1, 6, 0, 0, 0, 0, 0, 0]"));
  const Bytes erase = {1, 6, 0, 0, 1, 0, 0, 0, 3};
  const Bytes write = {1, 6, 0, 0, 7, 0, 0, 0, 2, 32, 0, 0, 0, 170, 187};
  EXPECT_EQ(device_->written(), kCommand + erase + write);
  // Writing two bytes at offset 32 gives a region of 34 bytes, with the 32 in front of them still
  // 0xFF.
  Bytes region(34, 0xFF);
  region[32] = 170, region[33] = 187;
  EXPECT_EQ(device_->region(), region);
}

TEST_F(ByteModeTest, HeaderInTwoPiecesIsAssembled) {
  struct Case {
    std::chrono::microseconds pause;
    Durations expired;  // after the drain's
  };
  // Half a window lets both pieces arrive within one read. One and a half windows makes the first
  // read expire, yet still falls inside the second.
  const auto pause_within =
      std::chrono::duration_cast<std::chrono::microseconds>(kShort.answer / 2);
  const auto pause_beyond =
      std::chrono::duration_cast<std::chrono::microseconds>(kShort.answer * 3 / 2);
  // Within one window the read gathers both pieces; a longer pause costs the
  // first read its whole window, and the next one gets the rest.
  const Case cases[] = {{pause_within, {}}, {pause_beyond, {kShort.answer}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pause.count());
    start();
    device_->on_command(Command::EraseSwap, react([&](Reaction& r) {
                          // Cuts the eight-byte header into three bytes and five, so neither piece
                          // is enough to judge the answer by.
                          r.split_at = 3;
                          r.split_pause = c.pause;
                        }));
    auto mode = open();
    ASSERT_TRUE(mode);
    records();
    EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
    EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                          "[1, 6, 0, 0, 0, 0, 0, 0]"));
    EXPECT_EQ(device_->expired(), Durations{kShort.drain_read} + c.expired);
    // A further exchange succeeds only if no part of the split answer was left behind on the link.
    EXPECT_TRUE(mode->send(Request::lpmcu(RequestReset{})));
  }
}

TEST_F(ByteModeTest, ErrorStatusIsReturnedAfterItsPayloadWasRead) {
  start();
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) {
                        // Status 229 is 0xE5, the third header byte in the expected record, and
                        // comes back to the caller as CrcFailed.
                        r.status = 229;
                        r.payload = Bytes{7, 8, 9};
                      }));
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "DataError(LpmcuError(CrcFailed))");
  // The discard record comes after the header record, which shows that the three payload bytes
  // were consumed even though the status already meant failure.
  EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                        "[1, 6, e5, 0, 3, 0, 0, 0]") +
                           std::vector<Record>{debug("Discarding 3 bytes of response data")});
  // The answer was read whole: the closing exchange meets its own answer.
  mode.reset();
  EXPECT_EQ(records(), disable_records());
}

TEST_F(ByteModeTest, PayloadOverTheLimitIsRefusedAndLeftOnTheLink) {
  struct Case {
    std::uint32_t length;
    std::string header;
    std::optional<std::string> error;  // none: success
  };
  // The limit is inclusive: 256 passes and 257 does not. The length is little-endian, so 300
  // appears as 2c, 1, because 0x2c is 44 and 44 + 256 = 300.
  const Case cases[] = {
      {256, "[1, 6, 0, 0, 0, 1, 0, 0]", std::nullopt},
      {257, "[1, 6, 0, 0, 1, 1, 0, 0]", "DataError(InvalidResponseLength(257))"},
      {300, "[1, 6, 0, 0, 2c, 1, 0, 0]", "DataError(InvalidResponseLength(300))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    start();
    device_->on_command(Command::EraseSwap,
                        react([&](Reaction& r) { r.payload = Bytes(c.length, 0xAA); }));
    auto mode = open();
    ASSERT_TRUE(mode);
    records();
    auto sent = mode->send(Request::lpmcu(EraseSwap{}));
    // The header is logged before its length is judged, so these four records are expected whether
    // or not the payload is refused.
    auto expected = exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]", c.header);
    if (c.error) {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().to_string(), *c.error);
    } else {
      EXPECT_TRUE(sent);
      expected.push_back(debug("Discarding 256 bytes of response data"));
    }
    EXPECT_EQ(records(), expected);

    // A refused payload is what the closing exchange reads first.
    mode.reset();
    if (c.error) {
      // Eight of the unread 0xAA bytes are taken as the header of the Disable answer. Their first
      // byte is not the marker 1, so closing fails, and since a destructor has no result to
      // return, the error is only logged.
      EXPECT_EQ(records(), disable_records("[aa, aa, aa, aa, aa, aa, aa, aa]") +
                               std::vector<Record>{error(
                                   "Error exiting byte mode: DataError(InvalidResponseData)")});
    } else {
      EXPECT_EQ(records(), disable_records());
    }
  }
}

TEST_F(ByteModeTest, WrongMarkerIsInvalidResponseData) {
  start();
  // The last argument picks which EraseSwap gets this reaction, counting from 1. The second one is
  // answered normally, which the final check relies on.
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) { r.marker = 0x02; }), 1);
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "DataError(InvalidResponseData)");
  EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                        "[2, 6, 0, 0, 0, 0, 0, 0]"));
  // A failed exchange leaves the connection usable.
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
}

TEST_F(ByteModeTest, ReadFlashFillsItsBufferAndDropsTheRest) {
  start();
  auto mode = open();
  ASSERT_TRUE(mode);
  const Bytes data = {1, 2, 3, 4, 5};
  ASSERT_TRUE(mode->send(Request::lpmcu(WriteSwap{0, data})));
  records();

  Bytes buffer(3, 0);
  // The buffer's size sets how much is read: three bytes from offset 1 of 1, 2, 3, 4, 5 are 2, 3,
  // 4. The request writes into the caller's buffer, so that must outlive the send.
  ASSERT_TRUE(mode->send(Request::lpmcu(ReadFlash{1, buffer})));
  EXPECT_EQ(buffer, (Bytes{2, 3, 4}));
  auto logged = records();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), debug("Reading 3 bytes of response data"));

  // A longer answer: the buffer takes its share, the rest is dropped.
  device_->on_command(Command::ReadFlash,
                      react([&](Reaction& r) { r.payload = Bytes{9, 8, 7, 6, 5}; }), 2);
  ASSERT_TRUE(mode->send(Request::lpmcu(ReadFlash{0, buffer})));
  EXPECT_EQ(buffer, (Bytes{9, 8, 7}));
  logged = records();
  ASSERT_GE(logged.size(), 2u);
  // Only the last two records matter here. The first names the full payload length of 5, the
  // second the 2 bytes that did not fit into the three-byte buffer.
  EXPECT_EQ(std::vector<Record>(logged.end() - 2, logged.end()),
            (std::vector<Record>{debug("Reading 5 bytes of response data"),
                                 debug("Discarding 2 bytes of response data")}));
  // Shorter than the buffer: refused, nothing read into it.
  device_->on_command(Command::ReadFlash, react([&](Reaction& r) { r.payload = Bytes{1, 1}; }), 3);
  // Two bytes cannot fill a buffer of three, so the length is refused before any copying and the
  // buffer keeps 9, 8, 7 from the previous read.
  auto short_answer = mode->send(Request::lpmcu(ReadFlash{0, buffer}));
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error().to_string(), "DataError(InvalidResponseLength(2))");
  EXPECT_EQ(buffer, (Bytes{9, 8, 7}));
}

TEST_F(ByteModeTest, AnswerWithinTheTimeOutIsAccepted) {
  start();
  device_->on_command(
      Command::EraseSwap, react([&](Reaction& r) {
        // Four fifths of the answer window: late, but still in time for a single read.
        r.delay = std::chrono::duration_cast<std::chrono::microseconds>(kShort.answer * 4 / 5);
      }));
  auto mode = open();
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  // The drain's window is the only one that ran out, so the delayed answer did not cost an extra
  // read.
  EXPECT_EQ(device_->expired(), Durations{kShort.drain_read});
}

TEST_F(ByteModeTest, SilenceTimesOutAndTheClosingExchangeToo) {
  start();
  // Muting the EraseSwap answer is enough for both time-outs, as the Disable that follows gets no
  // answer either.
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) { r.mute = true; }));
  auto mode = open();
  ASSERT_TRUE(mode);
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), kTimedOut);
  records();

  mode.reset();
  auto logged = records();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), error("Error exiting byte mode: " + std::string(kTimedOut)));
  EXPECT_EQ(device_->commands(), (std::vector<Command>{Command::EraseSwap, Command::Disable}));
  // One answer window each, no more.
  EXPECT_EQ(device_->expired(), (Durations{kShort.drain_read, kShort.answer, kShort.answer}));
  EXPECT_TRUE(device_->released());
}

TEST_F(ByteModeTest, PortThatCannotBeOpenedSendsNothingToClose) {
  const std::string missing = "/dev/velk-no-such-port";
  auto mode = ByteMode::open(missing, kDeviceBaudRate);
  ASSERT_FALSE(mode);
  // Opening the same missing path directly yields the error to compare with, so the test does not
  // depend on the platform's wording.
  auto link = SerialLink::open(missing, kDeviceBaudRate);
  ASSERT_FALSE(link);
  EXPECT_EQ(link.error().kind, SerialErrorKind::no_device());
  EXPECT_EQ(mode.error(), ByteModeError::serial(link.error()));
  // No connection ever existed, so there is neither a Disable record nor an error from closing.
  EXPECT_EQ(records(), std::vector<Record>{debug("Opening port " + missing)});
}

TEST_F(ByteModeTest, ConsoleThatNeverFallsQuietFailsOpenAfterClosing) {
  Console console;
  console.endless = true;
  start(console);
  Timeouts timeouts = kShort;
  // The expected message spells out this bound as 40 ms, so the constant and the text have to
  // change together.
  timeouts.drain_bound = testing::kShortDrainBound;
  auto mode = enter(timeouts);
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(),
            ByteModeError::io(IoError::custom(IoErrorKind::InvalidData,
                                              "device console did not fall quiet within 40 ms of "
                                              "the byte-mode command")));

  // Closing ran before open returned: Disable went out under the drain's
  // time-out, met console text, and its failure was logged.
  const auto logged = records();
  ASSERT_GE(logged.size(), 2u);
  // rfind with position 0 matches only at the start of the string. The listed bytes after the
  // prefix are left unchecked.
  EXPECT_EQ(logged.front().message.rfind("Discarding 32 bytes of garbage: [", 0), 0u);
  EXPECT_NE(std::find(logged.begin(), logged.end(), debug("Sending command Disable")),
            logged.end());
  EXPECT_EQ(logged.back(), error("Error exiting byte mode: DataError(InvalidResponseData)"));
  // Disable directly follows the console command, although the drain never finished.
  EXPECT_EQ(device_->written(), kCommand + kDisableFrame);
  EXPECT_EQ(device_->timeouts(), Durations{kShort.drain_read});
  EXPECT_TRUE(device_->released());
}

TEST_F(ByteModeTest, DeviceGoneWhileDrainingFailsOpenWithTheReadError) {
  Console console;
  console.reply = {'o', 'k', '\r', '\n'};
  // The four reply bytes do not fill a 32-byte read, so the drain is still waiting when the device
  // goes away halfway through its window.
  console.hang_up_after = kShort.drain_read / 2;
  start(console);
  auto mode = enter();
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(), ByteModeError::io(testing::device_gone()));
  const auto logged = records();
  ASSERT_FALSE(logged.empty());
  // The closing Disable meets the same dead link, so the same error appears twice: once returned
  // from opening and once in the log.
  EXPECT_EQ(logged.back(), error("Error exiting byte mode: " +
                                 ByteModeError::io(testing::device_gone()).to_string()));
  EXPECT_TRUE(device_->released());
}

// Every step of entering byte mode that can fail returns its own error, after
// the connection has been closed; the closing Disable goes out under whatever
// time-out is in force, or under the answer's when none could be set.
TEST_F(ByteModeTest, FailedStepWhileEnteringIsReturnedAfterClosing) {
  const SerialError refused{SerialErrorKind::io_kind(IoErrorKind::Other), "refused"};
  const IoError broken = IoError::from_kind(IoErrorKind::BrokenPipe);
  // One row per failing step. The timeouts column holds only settings that succeeded, and an empty
  // close_error means that closing must log no error at all.
  struct Case {
    const char* name;
    // Counted from 1 over the calls that set a time-out: the first is the drain's. The second is
    // the answer's, made while entering or, if the first failed, while closing.
    std::vector<std::size_t> failed_timeouts;
    bool command_fails;
    ByteModeError error;
    Bytes written;
    Durations timeouts;
    std::optional<std::string> close_error;
  };
  // With both calls failing, no time-out is in force and Disable is not even written. With only
  // the answer's failing, the device is already in byte mode and answers Disable under the drain's
  // time-out, so closing succeeds.
  const Case cases[] = {
      // Disable then goes to a console that never saw the command.
      {"drain time-out",
       {1},
       false,
       ByteModeError::serial(refused),
       kDisableFrame,
       Durations{kShort.answer},
       std::string(kTimedOut)},
      {"no time-out at all",
       {1, 2},
       false,
       ByteModeError::serial(refused),
       {},
       Durations{},
       ByteModeError::serial(refused).to_string()},
      {"console command",
       {},
       true,
       ByteModeError::io(broken),
       kDisableFrame,
       Durations{kShort.drain_read},
       std::string(kTimedOut)},
      {"answer time-out",
       {2},
       false,
       ByteModeError::serial(refused),
       kCommand + kDisableFrame,
       Durations{kShort.drain_read},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    // Failures must be scripted before enter(), because entering and the closing after a failed
    // step both happen inside that one call.
    for (const auto n : c.failed_timeouts) device_->fail_set_timeout(n, refused);
    if (c.command_fails) device_->fail(ScriptedDevice::Operation::Write, 1, broken);
    records();
    auto mode = enter();
    ASSERT_FALSE(mode);
    EXPECT_EQ(mode.error(), c.error);
    EXPECT_EQ(device_->written(), c.written);
    EXPECT_EQ(device_->timeouts(), c.timeouts);
    EXPECT_TRUE(device_->released());
    const auto logged = records();
    // The failed step itself is returned and not logged, so a record at Error level can only come
    // from closing.
    const bool close_failed = std::any_of(
        logged.begin(), logged.end(), [](const Record& r) { return r.level == log::Level::Error; });
    EXPECT_EQ(close_failed, c.close_error.has_value());
    if (c.close_error) {
      ASSERT_FALSE(logged.empty());
      EXPECT_EQ(logged.back(), error("Error exiting byte mode: " + *c.close_error));
    }
  }
}

TEST_F(ByteModeTest, FailedFlushOrWriteEndsTheExchangeWithItsError) {
  const IoError broken = IoError::from_kind(IoErrorKind::BrokenPipe);
  struct Case {
    const char* name;
    ScriptedDevice::Operation operation;
    std::size_t call;
    Bytes sent;  // of the exchange
  };
  // The console command is write 1; the exchange flushes, writes, flushes.
  const Case cases[] = {
      {"flush before", ScriptedDevice::Operation::Flush, 1, {}},
      {"write", ScriptedDevice::Operation::Write, 2, {}},
      {"flush after", ScriptedDevice::Operation::Flush, 2, {1, 6, 0, 0, 1, 0, 0, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start();
    // Set before opening, yet it strikes only in the exchange: opening uses up write 1 and makes
    // no flush.
    device_->fail(c.operation, c.call, broken);
    auto mode = open();
    ASSERT_TRUE(mode);
    auto sent = mode->send(Request::lpmcu(EraseSwap{}));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error(), ByteModeError::io(broken));
    // Only a failure in the second flush comes after the frame was written. In the other two cases
    // the device has seen just the console command.
    EXPECT_EQ(device_->written(), kCommand + c.sent);
    // The connection stays usable.
    EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  }
}

// Two devices show which connection was closed and when. Exactly one Disable must reach each,
// however often its connection changes hands.
TEST_F(ByteModeTest, MovedConnectionIsClosedOnce) {
  start();
  auto other_device = std::make_shared<ScriptedDevice>();
  auto first = open();
  ASSERT_TRUE(first);
  auto second = ByteMode::over(ScriptedDevice::link(other_device), kShort);
  ASSERT_TRUE(second);

  ByteMode moved(std::move(*first));
  first.reset();  // a moved-from connection sends nothing
  // Only command frames count here. The console command was written on opening, but no Disable may
  // have gone out yet.
  EXPECT_TRUE(device_->frames().empty());
  *second = std::move(moved);  // closes what `second` held
  EXPECT_EQ(other_device->commands(), std::vector<Command>{Command::Disable});
  EXPECT_FALSE(other_device->in_byte_mode());
  EXPECT_TRUE(other_device->released());
  // The connection that moved twice still works, and this EraseSwap goes to device_, not to the
  // device that `second` was opened on.
  EXPECT_TRUE(second->send(Request::lpmcu(EraseSwap{})));
  // Assigning an error destroys the connection held in the result, which closes device_ just as
  // leaving scope would.
  second = unexpected(ByteModeError::application(ApplicationErrorKind::InvalidRequest));
  EXPECT_EQ(device_->commands(), (std::vector<Command>{Command::EraseSwap, Command::Disable}));
  // Still a single Disable: closing the connection that was moved in must not touch the device
  // closed earlier.
  EXPECT_EQ(other_device->commands(), std::vector<Command>{Command::Disable});
  EXPECT_TRUE(device_->released());
}

}  // namespace
}  // namespace velk_update
