#pragma once

// The station at work: lists the ports at a steady pace, starts the updates
// the bookkeeping asks for, hands on what the workers report, and shows it
// all, as a screen redrawn in place on a terminal or as event lines
// elsewhere, and in the record. Ends when asked to stop and every update has
// ended, or at once when asked a second time or ended by a signal.
//
// The loop never writes to standard output or error itself: what it shows
// goes to an OutputWriter, so a stalled output holds up neither the record
// nor the devices.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/io_error.hpp"
#include "base/result.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/station-tool/cli/slot_names.hpp"
#include "bin/station-tool/loop/update_workers.hpp"
#include "bin/station-tool/record/flashed_boards.hpp"
#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/screen/output_writer.hpp"
#include "serial/port_info.hpp"
#include "serial/serial_error.hpp"

namespace station_tool {

enum class Output { Screen, Lines, Json };

struct LoopSettings {
  std::size_t jobs = 0;           // 0: no limit
  std::optional<unsigned> count;  // stop after this many done updates
  SlotNames slot_names;
  // Set: boards that hold the image already are skipped (--skip-flashed);
  // the station takes them over.
  std::shared_ptr<FlashedBoards> flashed;
  // Named in the start line and event, as given.
  std::optional<std::string> record_name;
  std::optional<std::string> slots_name;
  Output output = Output::Lines;
  std::chrono::milliseconds poll{100};
  std::chrono::milliseconds held_retry{1000};
  bool colour = false;  // the screen's states in colour
  bool bell = false;    // a BEL to the terminal for each failed update
};

// Everything the loop touches outside itself, so tests can script it.
struct LoopWorld {
  std::function<velk_update::Result<std::vector<velk_update::PortInfo>, velk_update::SerialError>()>
      list;
  // Standard output and error, written on the OutputWriter's thread only.
  std::function<void(std::string_view)> write_out;
  std::function<void(std::string_view)> write_err;
  // Appends one record line, or says why it could not; unset: no record.
  std::function<velk_update::Result<void, velk_update::IoError>(std::string_view)> record;
  std::function<int()> stop_requests;
  // A signal that ends the station at once, after the record; 0 for none.
  std::function<int()> ending_signal = [] { return 0; };
  // The terminal's size, read at each draw: the window may be resized at any
  // time.
  std::function<front_end::TerminalSize()> terminal_size;
  // For a port this user may not open: what would let them in; unset or
  // empty where the system does not tell.
  std::function<std::string(const std::string& port)> access_advice;
  std::function<std::chrono::system_clock::time_point()> wall_clock = [] {
    return std::chrono::system_clock::now();
  };
};

struct LoopEnd {
  int status = 0;          // 0: every update of the session succeeded
  bool abandoned = false;  // updates were still running when it ended
  int signal = 0;          // the ending signal it ended on
};

// Shows what happens through `output`, which is left to the caller: it may
// still be writing when this returns.
LoopEnd run_station(const LoopSettings& settings, const LoopWorld& world,
                    const FirmwareFacts& firmware, UpdateWorkers& workers, OutputWriter& output);

// With an OutputWriter of its own, for world.write_out and world.write_err:
// returns once all it showed was written.
LoopEnd run_station(const LoopSettings& settings, const LoopWorld& world,
                    const FirmwareFacts& firmware, UpdateWorkers& workers);

}  // namespace station_tool
