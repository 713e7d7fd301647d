// run_update against a device that fails at every step of an update, one cell
// per fault and step, in-process with millisecond time-outs. Whatever the
// device does, the update must wait out no more time-out windows than the
// fault owes, return the first failure, never ask the device to install a
// partly written image, leave byte mode when it can and release the link.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "byte_mode/console.hpp"
#include "lib/update.hpp"
#include "support/capture_logger.hpp"
#include "support/command_of.hpp"
#include "support/scripted_device.hpp"
#include "support/timed_out.hpp"

namespace velk_update {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using testing::command_of;
using testing::Console;
using testing::kTimedOut;
using testing::Record;
using testing::ScriptedDevice;
using velk_sim::Command;
using velk_sim::Reaction;
using Durations = std::vector<std::chrono::nanoseconds>;

constexpr Timeouts kShort = testing::kShortTimeouts;

const std::string kGone = ByteModeError::io(testing::device_gone()).to_string();
const std::string kBroken =
    ByteModeError::io(IoError::from_kind(IoErrorKind::BrokenPipe)).to_string();
const std::string kBadMarker = "DataError(InvalidResponseData)";
const std::string kOversized = "DataError(InvalidResponseLength(300))";
const std::string kNeverQuiet = ByteModeError::io(IoError::custom(IoErrorKind::InvalidData,
                                                                  "device console did not fall "
                                                                  "quiet within 40 ms of the "
                                                                  "byte-mode command"))
                                    .to_string();

// 150 bytes: five writes, the last one short. Requests on the wire: EraseSwap
// is 1, the writes 2 to 6, RequestReset 7 and the closing Disable 8.
constexpr std::size_t kImageSize = 150;
constexpr std::size_t kRequests = 8;
constexpr std::size_t kResetRequest = 7;

constexpr std::size_t kWrites = 5;

// Error statuses, one per request, each of another family.
struct StatusInfo {
  std::uint16_t status;
  const char* form;
};
const StatusInfo kStatuses[kRequests] = {
    {1, "DataError(McuError(InvalidDevice))"},  {229, "DataError(LpmcuError(CrcFailed))"},
    {7, "DataError(McuError(InvalidCommand))"}, {225, "DataError(LpmcuError(FlashFailed))"},
    {13, "DataError(McuError(Unknown))"},       {300, "DataError(InvalidErrorCode(300))"},
    {228, "DataError(LpmcuError(SaveFailed))"}, {232, "DataError(LpmcuError(MessageNack))"},
};

enum class Fault {
  // on a request
  Silent,
  GoneSilent,
  WrongMarker,
  Oversized,
  ErrorStatus,
  CutShort,
  HangUp,
  WriteFails,
  // on the console, before any request
  ConsoleHangUp,
  EndlessConsole,
  IgnoresCommand,
  CommandWriteFails,
};

struct Cell {
  Fault fault;
  const char* name;
  std::size_t request;  // 0: the console
};

void PrintTo(const Cell& cell, std::ostream* os) {
  *os << cell.name << " at request " << cell.request;
}

std::string cell_name(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.name) +
         (info.param.request == 0 ? "" : "_" + std::to_string(info.param.request));
}

// Every request fault at every request, and every console fault once. Going
// silent at the last request is the same as being silent there.
std::vector<Cell> all_cells() {
  const Cell request_faults[] = {
      {Fault::Silent, "Silent", 0},           {Fault::GoneSilent, "GoneSilent", 0},
      {Fault::WrongMarker, "WrongMarker", 0}, {Fault::Oversized, "OversizedLength", 0},
      {Fault::ErrorStatus, "ErrorStatus", 0}, {Fault::CutShort, "HeaderCutShort", 0},
      {Fault::HangUp, "HangUp", 0},           {Fault::WriteFails, "WriteFails", 0},
  };
  std::vector<Cell> cells = {
      {Fault::Silent, "QuietConsole", 0},
      {Fault::ConsoleHangUp, "ConsoleHangUp", 0},
      {Fault::EndlessConsole, "EndlessConsole", 0},
      {Fault::IgnoresCommand, "IgnoresByteModeCommand", 0},
      {Fault::CommandWriteFails, "CommandWriteFails", 0},
  };
  for (std::size_t request = 1; request <= kRequests; ++request) {
    for (Cell cell : request_faults) {
      if (request == kRequests && cell.fault == Fault::GoneSilent) continue;
      cell.request = request;
      cells.push_back(cell);
    }
  }
  return cells;
}

struct Expected {
  std::optional<std::string> error;        // what run_update returns; none: success
  std::optional<std::string> close_error;  // the "Error exiting byte mode: " form
  std::vector<Command> sent;               // the requests the host wrote, in order
  Durations expired;                       // the read windows that ran out
  std::size_t procedure_records = 0;       // how many of Erasing, Writing, Requesting
  bool updated = false;                    // region written and installation scheduled
};

Expected expected_console(Fault fault) {
  switch (fault) {
    case Fault::ConsoleHangUp: return {kGone, kGone, {}, {}, 0, false};
    // Disable goes out under the drain's time-out and meets console text.
    case Fault::EndlessConsole: return {kNeverQuiet, kBadMarker, {Command::Disable}, {}, 0, false};
    // The command never reached the console, so Disable gets no answer.
    case Fault::CommandWriteFails:
      return {kBroken, kTimedOut, {Command::Disable}, {kShort.drain_read}, 0, false};
    // Unnoticed until the erase gets no answer; neither does Disable.
    case Fault::IgnoresCommand:
      return {kTimedOut,
              kTimedOut,
              {Command::EraseSwap, Command::Disable},
              {kShort.drain_read, kShort.answer, kShort.answer},
              1,
              false};
    default: break;
  }
  std::vector<Command> all;
  for (std::size_t r = 1; r <= kRequests; ++r) all.push_back(command_of(r, kWrites));
  return {std::nullopt, std::nullopt, all, {kShort.drain_read}, 3, true};
}

Expected expected_for(const Cell& cell) {
  if (cell.request == 0) return expected_console(cell.fault);
  const Durations answer = {kShort.answer};
  std::string form;
  std::optional<std::string> then_disable;  // what the closing Disable meets
  Durations owed;
  bool disable_reaches_device = true;
  switch (cell.fault) {
    case Fault::Silent: form = kTimedOut, owed = answer; break;
    case Fault::GoneSilent:
      then_disable = form = kTimedOut, owed = {kShort.answer, kShort.answer};
      break;
    case Fault::WrongMarker: form = kBadMarker; break;
    // The refused payload (0x5A) is what the Disable reads first.
    case Fault::Oversized: form = kOversized, then_disable = kBadMarker; break;
    case Fault::ErrorStatus: form = kStatuses[cell.request - 1].form; break;
    // The first read gets three bytes and runs out its window, the next gets
    // nothing; the device is still sending that answer when Disable comes.
    case Fault::CutShort:
      then_disable = form = kTimedOut;
      owed = {kShort.answer, kShort.answer, kShort.answer};
      break;
    case Fault::HangUp:
      then_disable = form = kGone;
      disable_reaches_device = false;
      break;
    case Fault::WriteFails: form = kBroken; break;
    default: break;
  }

  Expected e;
  e.expired = {kShort.drain_read};
  e.expired.insert(e.expired.end(), owed.begin(), owed.end());
  const std::size_t last_sent = cell.fault == Fault::WriteFails ? cell.request - 1 : cell.request;
  for (std::size_t r = 1; r <= last_sent; ++r) e.sent.push_back(command_of(r, kWrites));
  if (cell.request == kRequests) {
    // The update itself succeeded; only leaving byte mode failed.
    if (cell.fault == Fault::CutShort) e.expired.pop_back();
    e.close_error = form;
    e.procedure_records = 3;
    e.updated = true;
    return e;
  }
  e.error = form;
  e.close_error = then_disable;
  if (disable_reaches_device) e.sent.push_back(Command::Disable);
  e.procedure_records = cell.request == 1 ? 1 : cell.request < kResetRequest ? 2 : 3;
  return e;
}

Reaction reaction_for(const Cell& cell) {
  Reaction reaction;
  switch (cell.fault) {
    case Fault::Silent: reaction.silent = true; break;
    case Fault::GoneSilent: reaction.mute = true; break;
    case Fault::WrongMarker: reaction.marker = 0x00; break;
    case Fault::Oversized: reaction.payload = Bytes(300, 0x5A); break;
    case Fault::ErrorStatus: reaction.status = kStatuses[cell.request - 1].status; break;
    case Fault::CutShort:
      reaction.split_at = 3;
      reaction.split_pause = std::chrono::hours(1);
      break;
    case Fault::HangUp: reaction.hang_up = true; break;
    default: break;
  }
  return reaction;
}

Console console_for(const Cell& cell) {
  Console console;
  switch (cell.fault) {
    case Fault::ConsoleHangUp: console.hang_up_after = kShort.drain_read / 2; break;
    case Fault::EndlessConsole: console.endless = true; break;
    case Fault::IgnoresCommand: console.ignores_command = true; break;
    default: break;
  }
  return console;
}

// The requests in what the host wrote, after the byte-mode command if it is
// there: the host's view, whatever state the device was in.
std::vector<Command> sent_requests(const Bytes& written) {
  std::size_t at = 0;
  if (written.size() >= kByteModeCommand.size() &&
      std::equal(kByteModeCommand.begin(), kByteModeCommand.end(), written.begin())) {
    at = kByteModeCommand.size();
  }
  std::vector<Command> out;
  while (at + 8 <= written.size()) {
    velk_sim::ReceivedFrame frame;
    frame.marker = written[at];
    frame.kind = written[at + 1];
    frame.payload_length = static_cast<std::uint32_t>(written[at + 4] | written[at + 5] << 8);
    frame.payload.assign(written.begin() + static_cast<std::ptrdiff_t>(at + 8),
                         written.begin() + static_cast<std::ptrdiff_t>(std::min(
                                               written.size(), at + 8 + frame.payload_length)));
    out.push_back(frame.command());
    at += 8 + frame.payload_length;
  }
  return out;
}

class UpdateFaultMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(UpdateFaultMatrix, EndsBoundedReturnsTheFirstFailureAndReleasesTheLink) {
  const Cell& cell = GetParam();
  const Expected e = expected_for(cell);
  Bytes image;
  for (std::size_t i = 0; i < kImageSize; ++i) {
    image.push_back(static_cast<std::uint8_t>((i * 13 + 5) & 0xFF));
  }

  auto device = std::make_shared<ScriptedDevice>(console_for(cell));
  const IoError broken = IoError::from_kind(IoErrorKind::BrokenPipe);
  if (cell.fault == Fault::CommandWriteFails) {
    device->fail(ScriptedDevice::Operation::Write, 1, broken);
  } else if (cell.fault == Fault::WriteFails) {
    // Write 1 is the byte-mode command.
    device->fail(ScriptedDevice::Operation::Write, cell.request + 1, broken);
  } else if (cell.request != 0) {
    device->on_request(cell.request, reaction_for(cell));
  }
  testing::capture_logger().clear();

  Timeouts timeouts = kShort;
  if (cell.fault == Fault::EndlessConsole) timeouts.drain_bound = testing::kShortDrainBound;
  auto done = run_update(ScriptedDevice::link(device), image, timeouts);

  EXPECT_EQ(done ? std::optional<std::string>() : done.error().to_string(), e.error);
  EXPECT_TRUE(device->released());
  EXPECT_EQ(sent_requests(device->written()), e.sent);
  EXPECT_EQ(device->expired(), e.expired);

  std::vector<std::string> procedure;
  std::vector<std::string> errors;
  for (const auto& record : testing::capture_logger().take()) {
    if (record.target == log::kTargetUpdate) procedure.push_back(record.message);
    if (record.level == log::Level::Error) errors.push_back(record.message);
  }
  const std::vector<std::string> all_steps = {"Erasing update region", "Writing update",
                                              "Requesting firmware update at next shutdown"};
  EXPECT_EQ(procedure, std::vector<std::string>(
                           all_steps.begin(),
                           all_steps.begin() + static_cast<std::ptrdiff_t>(e.procedure_records)));
  std::vector<std::string> close_errors;
  if (e.close_error) close_errors.push_back("Error exiting byte mode: " + *e.close_error);
  EXPECT_EQ(errors, close_errors);

  if (e.updated) {
    EXPECT_EQ(device->region(), image);
    EXPECT_TRUE(device->reset_scheduled());
  } else if (cell.request < kResetRequest) {
    EXPECT_FALSE(device->reset_scheduled());
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, UpdateFaultMatrix, ::testing::ValuesIn(all_cells()), cell_name);

}  // namespace
}  // namespace velk_update
