// velk-update against a device that fails, one case per kind of fault, each at
// a different step of an update (every fault at every step runs in-process in
// tests/lib/update_fault_matrix_test.cpp). Whatever the device does, the
// command must end within the time-outs it is owed, report the first failure
// in its exact form, never ask the device to install a partly written image,
// release the port, and keep standard output free of anything but the
// completion line.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib/device.hpp"
#include "serial/serial_link.hpp"
#include "sim/sim_device.hpp"
#include "support/child_process.hpp"
#include "support/command_of.hpp"
#include "support/firmware_file.hpp"
#include "support/scratch_dir.hpp"
#include "support/simulated_port.hpp"
#include "support/timed_out.hpp"
#include "support/velk_update_program.hpp"

namespace {

using namespace std::chrono_literals;
using velk_sim::Command;
using velk_sim::Reaction;
using velk_update::testing::ChildOptions;
using velk_update::testing::expected;
using velk_update::testing::kTimedOut;
using velk_update::testing::mask_times;
using velk_update::testing::ScratchDir;
using velk_update::testing::SimulatedPort;

constexpr const char* kDone = "Update complete, shut down to finalize\n";

constexpr const char* kBadMarker = "DataError(InvalidResponseData)";
constexpr const char* kOversized = "DataError(InvalidResponseLength(300))";
constexpr const char* kNeverQuiet =
    R"(TransportError(IoError(Custom { kind: InvalidData, error: "device console did not fall quiet within 3 s of the byte-mode command" })))";

// 150 bytes: five writes, the last one short. Requests on the wire: EraseSwap
// is 1, the writes 2 to 6, RequestReset 7 and the closing Disable 8.
constexpr std::size_t kImageSize = 150;
constexpr std::size_t kWrites = 5;

enum class Fault {
  Silent,
  GoneSilent,
  WrongMarker,
  Oversized,
  ErrorStatus,
  CutShort,
  HangUp,
  EndlessConsole,
  IgnoresCommand
};

struct FaultInfo {
  Fault fault;
  const char* name;
  const char* form;          // what the failing exchange returns (ErrorStatus: the step's)
  const char* then_disable;  // what the closing Disable then meets; empty: it succeeds
  std::chrono::seconds owed;
  std::chrono::seconds owed_by_disable;
  bool device_sees_disable;  // the device is still there and listening afterwards
};

// Silent skips one answer; gone silent answers nothing from there on. A cut
// header is followed by silence that outlasts every wait; it costs two of
// them, as the read that got the first bytes runs out its window before the
// one for the rest starts. A refused length leaves its 300 payload bytes
// (0x5A) for the Disable to meet first.
const FaultInfo kFaults[] = {
    {Fault::Silent, "Silent", kTimedOut, "", 5s, 0s, true},
    {Fault::GoneSilent, "GoneSilent", kTimedOut, kTimedOut, 5s, 5s, true},
    {Fault::WrongMarker, "WrongMarker", kBadMarker, "", 0s, 0s, true},
    {Fault::Oversized, "OversizedLength", kOversized, kBadMarker, 0s, 0s, true},
    {Fault::ErrorStatus, "ErrorStatus", nullptr, "", 0s, 0s, true},
    {Fault::CutShort, "HeaderCutShort", kTimedOut, kTimedOut, 10s, 5s, false},
    // The form depends on the system: see expected_for.
    {Fault::HangUp, "HangUp", nullptr, nullptr, 0s, 0s, false},
};

enum class Step { Console, EraseSwap, FirstWrite, MiddleWrite, LastWrite, RequestReset, Disable };

struct StepInfo {
  Step step;
  const char* name;
  std::size_t request;  // 0: the console drain, before any request
  std::uint16_t status;
  const char* status_form;
};

const StepInfo kSteps[] = {
    {Step::Console, "ConsoleDrain", 0, 0, ""},
    {Step::EraseSwap, "EraseSwap", 1, 1, "DataError(McuError(InvalidDevice))"},
    {Step::FirstWrite, "FirstWriteSwap", 2, 229, "DataError(LpmcuError(CrcFailed))"},
    {Step::MiddleWrite, "MiddleWriteSwap", 4, 225, "DataError(LpmcuError(FlashFailed))"},
    {Step::LastWrite, "LastWriteSwap", 6, 300, "DataError(InvalidErrorCode(300))"},
    {Step::RequestReset, "RequestReset", 7, 228, "DataError(LpmcuError(SaveFailed))"},
    {Step::Disable, "Disable", 8, 232, "DataError(LpmcuError(MessageNack))"},
};

struct Cell {
  FaultInfo fault;
  StepInfo step;
};

void PrintTo(const Cell& cell, std::ostream* os) {
  *os << cell.fault.name << " at " << cell.step.name;
}

std::string cell_name(const ::testing::TestParamInfo<Cell>& info) {
  return std::string(info.param.fault.name) + "_" + info.param.step.name;
}

// One step per kind of fault, so that every step fails once too. A console can
// only stay silent (the ordinary case), hang up, never stop printing, or
// ignore the command; the last two are the faults the console drain meets.
std::vector<Cell> all_cells() {
  // Both tables are in the order of their enums.
  const auto at = [](Step step) { return kSteps[static_cast<std::size_t>(step)]; };
  const auto fault = [](Fault kind) { return kFaults[static_cast<std::size_t>(kind)]; };
  return {
      {fault(Fault::Silent), at(Step::MiddleWrite)},
      {fault(Fault::GoneSilent), at(Step::FirstWrite)},
      {fault(Fault::WrongMarker), at(Step::RequestReset)},
      {fault(Fault::Oversized), at(Step::LastWrite)},
      {fault(Fault::ErrorStatus), at(Step::EraseSwap)},
      // The update itself succeeds; only leaving byte mode fails.
      {fault(Fault::CutShort), at(Step::Disable)},
      {fault(Fault::HangUp), at(Step::MiddleWrite)},
      {{Fault::EndlessConsole, "EndlessConsole", kNeverQuiet, kBadMarker, 3s, 0s, true},
       at(Step::Console)},
      // A console that ignores the command goes unnoticed until the erase gets
      // no answer; the frames it swallows are never answered.
      {{Fault::IgnoresCommand, "IgnoresByteModeCommand", kTimedOut, kTimedOut, 5s, 5s, false},
       at(Step::EraseSwap)},
  };
}

Reaction reaction_for(const Cell& cell) {
  Reaction reaction;
  switch (cell.fault.fault) {
    case Fault::Silent: reaction.silent = true; break;
    case Fault::GoneSilent: reaction.mute = true; break;
    case Fault::WrongMarker: reaction.marker = 0x00; break;
    case Fault::Oversized: reaction.payload = std::vector<std::uint8_t>(300, 0x5A); break;
    case Fault::ErrorStatus: reaction.status = cell.step.status; break;
    case Fault::CutShort:
      reaction.split_at = 3;
      reaction.split_pause = std::chrono::minutes(2);
      break;
    case Fault::HangUp: reaction.hang_up = true; break;
    case Fault::EndlessConsole:
    case Fault::IgnoresCommand: break;
  }
  return reaction;
}

struct Expected {
  int status = 0;
  std::string tool_error;   // the final error record's form; empty on success
  std::string close_error;  // the "Error exiting byte mode: " form; empty if none
  std::chrono::seconds owed{0};
  std::vector<Command> frames;  // what the device received, in order
  bool port_survives = true;
  bool updated = false;  // region written and installation scheduled
};

Expected expected_for(const Cell& cell) {
  Expected e;
  const FaultInfo& fault = cell.fault;
  std::string form = fault.fault == Fault::ErrorStatus ? cell.step.status_form : "";
  std::string then_disable;
  if (fault.fault == Fault::HangUp) {
    form = then_disable = "TransportError(IoError(" + expected().device_gone.value_or("") + "))";
  } else {
    if (form.empty()) form = fault.form;
    then_disable = fault.then_disable;
  }
  e.port_survives = fault.fault != Fault::HangUp;

  if (cell.step.step == Step::Console) {
    e.status = 1;
    e.tool_error = form;
    e.close_error = then_disable;
    e.owed = fault.owed;
    return e;
  }

  for (std::size_t r = 1; r <= cell.step.request; ++r)
    e.frames.push_back(velk_update::testing::command_of(r, kWrites));
  if (cell.step.step == Step::Disable) {
    // The update itself succeeded; only leaving byte mode failed.
    e.close_error = form;
    e.owed = fault.owed;
    e.updated = true;
    return e;
  }
  e.status = 1;
  e.tool_error = form;
  e.close_error = then_disable;
  e.owed = fault.owed + fault.owed_by_disable;
  if (fault.device_sees_disable) e.frames.push_back(Command::Disable);
  if (fault.fault == Fault::IgnoresCommand) e.frames.clear();
  return e;
}

std::string info(std::string_view target, std::string_view message) {
  return "[<time> INFO  " + std::string(target) + "] " + std::string(message) + "\n";
}

std::string expected_err(const Cell& cell, const Expected& e) {
  std::string err =
      info("update_tool", "Reading binary") + info("update_tool", "Opening serial port");
  const bool opened = cell.step.step != Step::Console;
  if (opened) err += info("velk_update", "Erasing update region");
  if (opened && cell.step.step != Step::EraseSwap) err += info("velk_update", "Writing update");
  if (opened && (cell.step.step == Step::RequestReset || cell.step.step == Step::Disable)) {
    err += info("velk_update", "Requesting firmware update at next shutdown");
  }
  if (!e.close_error.empty()) {
    err += "[<time> ERROR velk_update::byte_mode] Error exiting byte mode: " + e.close_error + "\n";
  }
  if (!e.tool_error.empty()) {
    err += "[<time> ERROR update_tool] Error during update process:\n    " + e.tool_error + "\n";
  }
  return err;
}

class FaultMatrix : public ::testing::TestWithParam<Cell> {
 protected:
  const ScratchDir dir_{"velk-faults"};
  const std::filesystem::path firmware_ = dir_ / "image.bin";
  const std::vector<std::uint8_t> image_ =
      velk_update::testing::write_firmware_file(firmware_, kImageSize);
};

TEST_P(FaultMatrix, EndsBoundedReportsTheFailureAndReleasesThePort) {
  const Cell& cell = GetParam();
  if (cell.fault.fault == Fault::HangUp && !expected().device_gone) {
    GTEST_SKIP() << "a hang-up does not show reliably on this system";
  }
  const Expected e = expected_for(cell);

  velk_sim::Options options;
  if (cell.fault.fault == Fault::EndlessConsole) options.endless_console = true;
  if (cell.fault.fault == Fault::IgnoresCommand) options.ignores_byte_mode = true;
  auto sim = SimulatedPort::start(options);
  ASSERT_TRUE(sim) << sim.error();
  velk_sim::SimDevice& device = sim->device();
  if (cell.step.request != 0) device.on_request(cell.step.request, reaction_for(cell));

  ChildOptions child;
  child.env = {"LOG=info"};
  child.limit = std::chrono::duration_cast<std::chrono::milliseconds>(e.owed + 5s);
  const auto run = sim->update(firmware_, child);

  EXPECT_FALSE(run.timed_out) << "still running after " << child.limit.count() << " ms";
  EXPECT_EQ(run.status, e.status);
  EXPECT_EQ(run.out, e.status == 0 ? kDone : "");
  EXPECT_EQ(mask_times(run.err), expected_err(cell, e));

  // The run may end before the device has read the last request it was sent:
  // after a refused length the Disable meets bytes already waiting.
  device.wait_for_frames(e.frames.size(), 5s);
  const std::vector<Command> seen = sim->commands();
  EXPECT_THAT(seen, ::testing::ElementsAreArray(e.frames));
  if (cell.step.step != Step::RequestReset && cell.step.step != Step::Disable && e.status != 0) {
    EXPECT_THAT(seen, ::testing::Not(::testing::Contains(Command::RequestReset)));
    EXPECT_FALSE(device.reset_scheduled());
  }
  if (e.updated) {
    EXPECT_EQ(device.region(), image_);
    EXPECT_TRUE(device.reset_scheduled());
  }

  if (e.port_survives) {
    auto reopened = velk_update::SerialLink::open(sim->pty(), velk_update::kDeviceBaudRate);
    EXPECT_TRUE(reopened) << "the port is still held after the run: "
                          << (reopened ? std::string() : reopened.error().to_string());
  } else {
    EXPECT_TRUE(device.hung_up());
  }
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix, ::testing::ValuesIn(all_cells()), cell_name);

}  // namespace
