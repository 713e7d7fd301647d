#include "byte_mode/byte_mode.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "byte_mode/console.hpp"
#include "sim/sim_device.hpp"
#include "support/capture_logger.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;
using testing::Record;
using velk_sim::Command;
using velk_sim::Reaction;
using velk_sim::SimDevice;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTimedOut =
    R"(TransportError(IoError(Custom { kind: TimedOut, error: "Operation timed out" })))";

Record debug(std::string message) {
  return {log::Level::Debug, std::string(log::kTargetByteMode), std::move(message)};
}
Record trace(std::string message) {
  return {log::Level::Trace, std::string(log::kTargetByteMode), std::move(message)};
}
Record error(std::string message) {
  return {log::Level::Error, std::string(log::kTargetByteMode), std::move(message)};
}

std::string decimal_list(const Bytes& bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i != 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

// The records of one exchange whose header was accepted and had no payload.
std::vector<Record> exchange_records(const std::string& form, const std::string& sent,
                                     const std::string& header) {
  return {debug("Sending command " + form), trace("Sending command bytes: " + sent),
          debug("Reading response to command"), trace("Received header bytes: " + header)};
}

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

std::vector<Record> operator+(std::vector<Record> a, const std::vector<Record>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ByteModeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::capture_logger().clear(); }

  void start(velk_sim::Options options = {}) {
    auto device = SimDevice::start(std::move(options));
    ASSERT_TRUE(device) << device.error();
    device_ = std::move(device).value();
  }

  std::optional<ByteMode> open() {
    auto mode = ByteMode::open(device_->port());
    EXPECT_TRUE(mode) << mode.error().to_string();
    if (!mode) return std::nullopt;
    return std::move(mode).value();
  }

  static std::vector<Record> records() { return testing::capture_logger().take(); }

  std::vector<Command> commands() const {
    std::vector<Command> out;
    for (const auto& frame : device_->frames()) out.push_back(frame.command());
    return out;
  }

  // The device sees the bytes a moment after the link's flush returns.
  Bytes received_once_quiet() const {
    Bytes before = device_->received();
    for (int i = 0; i < 50; ++i) {
      std::this_thread::sleep_for(20ms);
      Bytes now = device_->received();
      if (now == before) return now;
      before = std::move(now);
    }
    return before;
  }

  std::unique_ptr<SimDevice> device_;
};

TEST_F(ByteModeTest, SilentConsoleOpensWithoutGarbageAndCloseLeavesByteMode) {
  start();
  auto mode = open();
  ASSERT_TRUE(mode);
  EXPECT_EQ(records(), std::vector<Record>{debug("Opening port " + device_->port())});
  EXPECT_TRUE(device_->in_byte_mode());
  EXPECT_EQ(device_->received(), Bytes(kByteModeCommand.begin(), kByteModeCommand.end()));

  mode.reset();
  EXPECT_EQ(records(), disable_records());
  EXPECT_EQ(commands(), std::vector<Command>{Command::Disable});
  EXPECT_FALSE(device_->in_byte_mode());
  // The port was released: it can be held again at once.
  EXPECT_TRUE(SerialLink::open(device_->port(), DEVICE_BAUD_RATE));
}

TEST_F(ByteModeTest, ConsoleReplyIsDiscardedIn32ByteReads) {
  velk_sim::Options options;
  for (int i = 0; i < 7; ++i) options.console_reply += "0123456789";  // 70 bytes
  start(options);
  auto mode = open();
  ASSERT_TRUE(mode);
  const Bytes reply(options.console_reply.begin(), options.console_reply.end());
  EXPECT_EQ(records(), (std::vector<Record>{
                           debug("Opening port " + device_->port()),
                           trace("Discarding 32 bytes of garbage: " +
                                 decimal_list(Bytes(reply.begin(), reply.begin() + 32))),
                           trace("Discarding 32 bytes of garbage: " +
                                 decimal_list(Bytes(reply.begin() + 32, reply.begin() + 64))),
                           trace("Discarding 6 bytes of garbage: [52, 53, 54, 55, 56, 57]"),
                       }));
  // Nothing of the reply is left for the first answer.
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
}

TEST_F(ByteModeTest, ExchangeWritesItsRecordsInOrder) {
  start();
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  ASSERT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  const Bytes data = {170, 187};
  ASSERT_TRUE(mode->send(Request::lpmcu(WriteSwap{32, data})));
  EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                        "[1, 6, 0, 0, 0, 0, 0, 0]") +
                           exchange_records("LPMCU(WriteSwap(32, [170, 187]))",
                                            "[1, 6, 0, 0, 7, 0, 0, 0, 2, 32, 0, 0, 0, 170, 187]",
                                            "[1, 6, 0, 0, 0, 0, 0, 0]"));
  Bytes region(34, 0xFF);
  region[32] = 170, region[33] = 187;
  EXPECT_EQ(device_->region(), region);
}

TEST_F(ByteModeTest, HeaderInTwoPiecesIsAssembled) {
  start();
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) {
                        r.split_at = 3;
                        r.split_pause = 1s;
                      }));
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
  EXPECT_EQ(records(), exchange_records("LPMCU(EraseSwap)", "[1, 6, 0, 0, 1, 0, 0, 0, 3]",
                                        "[1, 6, 0, 0, 0, 0, 0, 0]"));
  EXPECT_TRUE(mode->send(Request::lpmcu(RequestReset{})));
}

TEST_F(ByteModeTest, ErrorStatusIsReturnedAfterItsPayloadWasRead) {
  start();
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) {
                        r.status = 229;
                        r.payload = Bytes{7, 8, 9};
                      }));
  auto mode = open();
  ASSERT_TRUE(mode);
  records();
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "DataError(LpmcuError(CrcFailed))");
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
  ASSERT_TRUE(mode->send(Request::lpmcu(ReadFlash{1, buffer})));
  EXPECT_EQ(buffer, (Bytes{2, 3, 4}));
  auto logged = records();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), debug("Reading 3 bytes of response data"));

  // A longer answer: the buffer takes its share, the rest is dropped.
  device_->on_command(Command::ReadFlash, react([&](Reaction& r) {
                        r.payload = Bytes{9, 8, 7, 6, 5};
                      }),
                      2);
  ASSERT_TRUE(mode->send(Request::lpmcu(ReadFlash{0, buffer})));
  EXPECT_EQ(buffer, (Bytes{9, 8, 7}));
  logged = records();
  ASSERT_GE(logged.size(), 2u);
  EXPECT_EQ(std::vector<Record>(logged.end() - 2, logged.end()),
            (std::vector<Record>{debug("Reading 5 bytes of response data"),
                                 debug("Discarding 2 bytes of response data")}));
  // Shorter than the buffer: refused, nothing read into it.
  device_->on_command(Command::ReadFlash, react([&](Reaction& r) { r.payload = Bytes{1, 1}; }), 3);
  auto short_answer = mode->send(Request::lpmcu(ReadFlash{0, buffer}));
  ASSERT_FALSE(short_answer);
  EXPECT_EQ(short_answer.error().to_string(), "DataError(InvalidResponseLength(2))");
  EXPECT_EQ(buffer, (Bytes{9, 8, 7}));
}

TEST_F(ByteModeTest, AnswerAfterFourSecondsSucceeds) {
  start();
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) { r.delay = 4s; }));
  auto mode = open();
  ASSERT_TRUE(mode);
  EXPECT_TRUE(mode->send(Request::lpmcu(EraseSwap{})));
}

TEST_F(ByteModeTest, SilenceForFiveSecondsTimesOutAndTheClosingExchangeToo) {
  start();
  device_->on_command(Command::EraseSwap, react([&](Reaction& r) { r.mute = true; }));
  auto mode = open();
  ASSERT_TRUE(mode);
  const auto started = Clock::now();
  auto sent = mode->send(Request::lpmcu(EraseSwap{}));
  EXPECT_GE(Clock::now() - started, 4500ms);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), kTimedOut);
  records();

  mode.reset();
  auto logged = records();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), error("Error exiting byte mode: " + std::string(kTimedOut)));
  EXPECT_EQ(commands(), (std::vector<Command>{Command::EraseSwap, Command::Disable}));
  EXPECT_TRUE(SerialLink::open(device_->port(), DEVICE_BAUD_RATE));
}

TEST_F(ByteModeTest, PortThatCannotBeOpenedSendsNothingToClose) {
  auto mode = ByteMode::open("/dev/velk-no-such-port");
  ASSERT_FALSE(mode);
  EXPECT_EQ(
      mode.error().to_string(),
      R"(TransportError(SerialPortError(Error { kind: NoDevice, description: "No such file or directory" })))");
  EXPECT_EQ(records(), std::vector<Record>{debug("Opening port /dev/velk-no-such-port")});
}

TEST_F(ByteModeTest, ConsoleThatNeverFallsQuietFailsOpenAfterClosing) {
  velk_sim::Options options;
  options.endless_console = true;
  start(options);
  const auto started = Clock::now();
  auto mode = ByteMode::open(device_->port());
  EXPECT_GE(Clock::now() - started, kDrainBound);
  ASSERT_FALSE(mode);
  EXPECT_EQ(mode.error(),
            ByteModeError::io(IoError::custom(IoErrorKind::InvalidData,
                                              "device console did not fall quiet within 3 s of the "
                                              "byte-mode command")));

  // Closing ran before open returned: Disable went out under the drain's
  // time-out and its failure was logged.
  const auto logged = records();
  ASSERT_GE(logged.size(), 3u);
  EXPECT_EQ(logged.front(), debug("Opening port " + device_->port()));
  EXPECT_EQ(logged[1].message.rfind("Discarding 32 bytes of garbage: [", 0), 0u);
  EXPECT_NE(std::find(logged.begin(), logged.end(), debug("Sending command Disable")),
            logged.end());
  EXPECT_EQ(logged.back().level, log::Level::Error);
  EXPECT_EQ(logged.back().message.rfind("Error exiting byte mode: ", 0), 0u);
  const Bytes raw = received_once_quiet();
  Bytes expected(kByteModeCommand.begin(), kByteModeCommand.end());
  expected.insert(expected.end(), {1, 5, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(raw, expected);
  EXPECT_TRUE(SerialLink::open(device_->port(), DEVICE_BAUD_RATE));
}

TEST_F(ByteModeTest, DeviceGoneWhileDrainingFailsOpenWithTheReadError) {
  velk_sim::Options options;
  options.console_reply = "entering byte mode\r\n";
  options.hang_up_in_console = 50ms;
  start(options);
  auto mode = ByteMode::open(device_->port());
  ASSERT_FALSE(mode);
  const auto* transport = std::get_if<TransportError>(&mode.error().value());
  ASSERT_NE(transport, nullptr) << mode.error().to_string();
  const auto* io = std::get_if<IoError>(&transport->kind);
  ASSERT_NE(io, nullptr) << mode.error().to_string();
  EXPECT_NE(io->kind(), IoErrorKind::TimedOut);
  const auto logged = records();
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back().message.rfind("Error exiting byte mode: TransportError(IoError(", 0), 0u);
}

TEST_F(ByteModeTest, MovedConnectionIsClosedOnce) {
  start();
  auto other_device = SimDevice::start();
  ASSERT_TRUE(other_device);
  auto first = open();
  ASSERT_TRUE(first);
  auto second = ByteMode::open((*other_device)->port());
  ASSERT_TRUE(second);

  ByteMode moved(std::move(*first));
  first.reset();  // a moved-from connection sends nothing
  EXPECT_EQ(device_->request_count(), 0u);
  *second = std::move(moved);  // closes what `second` held
  EXPECT_EQ((*other_device)->request_count(), 1u);
  EXPECT_FALSE((*other_device)->in_byte_mode());
  EXPECT_TRUE(second->send(Request::lpmcu(EraseSwap{})));
  second = unexpected(ByteModeError::application(ApplicationErrorKind::InvalidRequest));
  EXPECT_EQ(commands(), (std::vector<Command>{Command::EraseSwap, Command::Disable}));
  EXPECT_EQ((*other_device)->request_count(), 1u);
}

}  // namespace
}  // namespace velk_update
