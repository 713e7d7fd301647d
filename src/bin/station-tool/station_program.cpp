#include "bin/station-tool/station_program.hpp"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "bin/front-end/access/port_access.hpp"
#include "bin/front-end/firmware/firmware_image.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/station-tool/cli/slot_names.hpp"
#include "bin/station-tool/loop/station_loop.hpp"
#include "bin/station-tool/loop/stop_signals.hpp"
#include "bin/station-tool/record/flashed_boards.hpp"
#include "bin/station-tool/record/read_station_file.hpp"
#include "bin/station-tool/record/record_file.hpp"
#include "bin/station-tool/record/sha256.hpp"
#include "bin/station-tool/screen/output_writer.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "byte_mode/error.hpp"
#include "lib/update.hpp"
#include "serial/list_ports.hpp"

namespace station_tool {

using front_end::Stream;

namespace {

// How long the last lines may take to be written when the station is
// interrupted: the operator asked for it to end now.
constexpr std::chrono::milliseconds kLastOutputWait{1000};
// How often the wait for a stalled output looks for a stop request.
constexpr std::chrono::milliseconds kStopPoll{100};

// Interrupted, the record written: what is left to show gets a moment, then
// the ports are given back and the process ends at once, without waiting for
// answers or for a stuck write, as an interrupted velk-update does; by
// `signal` when one ended it.
[[noreturn]] void end_interrupted(OutputWriter& output, int status, int signal) {
  (void)output.drain(kLastOutputWait);
  give_back_all_claims();
  if (signal != 0) end_by_signal(signal);
  std::_Exit(status);
}

int refuse(const std::string& text) {
  (void)front_end::write_whole(Stream::Err, "velk-station: " + text + "\n");
  return 1;
}

}  // namespace

int run_station_program(const StationCli& cli) {
  // Read once: every device gets these bytes, whatever becomes of the file.
  auto image = front_end::read_firmware_image(cli.firmware);
  if (!image) {
    return refuse("cannot read the firmware " + printable(cli.firmware) + ":\n" +
                  velk_update::ByteModeError::io(image.error()).to_string());
  }
  if (image->bytes().empty()) {
    return refuse("the firmware " + printable(cli.firmware) +
                  " is empty; no device is updated with an empty image");
  }
  const FirmwareFacts firmware{cli.firmware, image->bytes().size(), sha256_hex(image->bytes())};

  LoopSettings settings;
  if (cli.slots) {
    auto text = read_small_station_file(*cli.slots);
    if (!text) {
      return refuse("cannot read the slot names " + printable(*cli.slots) + ":\n" +
                    text.error().to_string());
    }
    auto names = SlotNames::parse(*text);
    if (!names) return refuse("the slot names " + printable(*cli.slots) + ", " + names.error());
    settings.slot_names = std::move(*names);
    settings.slots_name = cli.slots;
  }

  std::optional<RecordFile> record;
  if (cli.record) {
    // Read before it is opened for appending: a record of another form is
    // refused whole, and the boards it knows are known from its lines.
    std::string start;
    std::optional<FlashedBoardsReader> reader;
    if (cli.skip_flashed) reader.emplace(firmware.sha256);
    auto read = read_station_file(*cli.record, [&](std::string_view piece) {
      if (start.size() < kRecordHeader.size()) {
        start.append(piece.substr(0, kRecordHeader.size() - start.size()));
        if (start.size() == kRecordHeader.size() && record_header_refusal(start)) return false;
      }
      if (reader) reader->feed(piece);
      return reader || start.size() < kRecordHeader.size();
    });
    if (!read && read.error().kind() != velk_update::IoErrorKind::NotFound) {
      return refuse("cannot read the record " + printable(*cli.record) + ":\n" +
                    read.error().to_string());
    }
    if (auto why = record_header_refusal(start)) {
      return refuse("the record " + printable(*cli.record) + " is not continued: " + *why);
    }
    if (reader) {
      settings.flashed = std::make_shared<FlashedBoards>(std::move(*reader).finish());
      if (const std::size_t ignored = settings.flashed->ignored(); ignored > 0) {
        (void)front_end::write_whole(
            Stream::Err,
            fmt::format("velk-station: {} {} of the record {} ignored: cut short or "
                        "not of the record's form\n",
                        ignored, ignored == 1 ? "line" : "lines", printable(*cli.record)));
      }
    }
    settings.record_name = cli.record;
    auto opened = RecordFile::open(*cli.record, kRecordHeader);
    if (!opened) {
      return refuse("cannot open the record " + printable(*cli.record) + ":\n" +
                    opened.error().to_string());
    }
    record = std::move(*opened);
  }

  count_stop_signals();
  settings.jobs = cli.jobs;
  settings.count = cli.count;
  settings.output = cli.json                              ? Output::Json
                    : front_end::is_terminal(Stream::Out) ? Output::Screen
                                                          : Output::Lines;
  // The front end's one rule, as for velk-update's help and log lines: a
  // terminal, NO_COLOR unset, TERM not dumb.
  settings.colour = settings.output == Output::Screen && front_end::colour_allowed(Stream::Out);
  // Rung on the terminal the station writes to: the screen's, or standard
  // error's beside the event lines.
  settings.bell =
      cli.bell && (settings.output == Output::Screen || front_end::is_terminal(Stream::Err));
  LoopWorld world;
  world.list = [] { return velk_update::list_ports(); };
  // A reader gone away (SIGPIPE is ignored) only fails these writes: the
  // station goes on updating and recording until it is stopped.
  world.write_out = [](std::string_view text) { (void)front_end::write_whole(Stream::Out, text); };
  world.write_err = [](std::string_view text) { (void)front_end::write_whole(Stream::Err, text); };
  if (record) world.record = [&](std::string_view line) { return record->append(line); };
  world.stop_requests = stop_requests;
  world.ending_signal = ending_signal;
  world.terminal_size = [] { return front_end::terminal_size(Stream::Out); };
  world.access_advice = [](const std::string& port) {
    return front_end::port_access_advice(port).value_or(std::string());
  };
  // Before the workers, and never destroyed while its writes may be stuck.
  auto output = std::make_unique<OutputWriter>(world.write_out, world.write_err);

  const std::span<const std::uint8_t> bytes = image->bytes();
  // The workers go before the image and the record they use.
  auto workers = std::make_unique<UpdateWorkers>(
      [bytes](const std::string& port, velk_update::ProgressObserver& observer) {
        return velk_update::run_update(port, bytes, &observer);
      });
  const LoopEnd end = run_station(settings, world, firmware, *workers, *output);
  if (end.abandoned || end.signal != 0) end_interrupted(*output, end.status, end.signal);
  // Every update ended: the output is written whole, however long its reader
  // takes, unless the operator will not wait.
  while (!output->drain(kStopPoll)) {
    if (const int signal = ending_signal()) end_interrupted(*output, 1, signal);
    if (stop_requests() >= 2) end_interrupted(*output, 1, 0);
  }
  stop_noting_ending_signals();
  workers.reset();
  output.reset();
  return end.status;
}

}  // namespace station_tool
