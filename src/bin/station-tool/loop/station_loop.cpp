/*
 * Runs the station's main loop on one thread and turns what happens into record lines, event
 * output and screen frames. Each pass waits for worker messages until the next listing is due,
 * feeds them to the Station, checks for stop requests, lists the ports when it is time and starts
 * the updates the Station asks for, then lets the Reporter drain the Station's events. A finished
 * update's line goes to the record before its event is shown. Lines the record refuses wait in a
 * queue that is tried again at each listing and printed to standard error if still there at the
 * end.
 */
#include "bin/station-tool/loop/station_loop.hpp"

#include <deque>
#include <string>
#include <variant>

#include "bin/front-end/cli/help_screen.hpp"
#include "bin/station-tool/loop/error_forms.hpp"
#include "bin/station-tool/loop/station.hpp"
#include "bin/station-tool/screen/event_text.hpp"
#include "bin/station-tool/screen/io_error_words.hpp"
#include "bin/station-tool/screen/screen_text.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "bin/station-tool/screen/utc_time.hpp"

namespace station_tool {

namespace {

// Holds its settings, world, firmware and output by reference, so all four must outlive it;
// run_station() creates it after them.
class Reporter {
 public:
  Reporter(const LoopSettings& settings, const LoopWorld& world, const FirmwareFacts& firmware,
           OutputWriter& output)
      : settings_(settings), world_(world), firmware_(firmware), output_(output) {
    const std::string start = utc_text(world_.wall_clock());
    // "2026-12-17T21:30:05.123Z" shown as "2026-12-17 21:30 UTC".
    since_ = start.substr(0, 10) + " " + start.substr(11, 5) + " UTC";
    header_ = printable(firmware.name) + "  sha256 " + firmware.sha256.substr(0, 12);
  }

  void start() {
    const SessionFacts facts{firmware_,
                             std::string(front_end::kCommandVersion),
                             settings_.jobs,
                             settings_.count,
                             settings_.flashed != nullptr,
                             settings_.record_name,
                             settings_.slots_name};
    if (settings_.output == Output::Lines) world_.write_out(start_line(facts, world_.wall_clock()));
    if (settings_.output == Output::Json) world_.write_out(start_json(facts, world_.wall_clock()));
  }

  void events(Station& station) {
    // Writing the record may add the record's own events: taken in turn.
    for (auto events = station.take_events(); !events.empty(); events = station.take_events()) {
      for (const StationEvent& event : events) {
        // One reading of the clock serves the record line, the Station's note and the shown event,
        // so the three agree.
        const auto now = world_.wall_clock();
        if (event.kind == EventKind::Done || event.kind == EventKind::Failed ||
            event.kind == EventKind::Interrupted) {
          // Queued behind any older lines, never written directly, so the record keeps the order
          // in which updates ended. Without a record the queue stays empty and write_record()
          // never calls the unset function.
          if (world_.record) unwritten_.push_back(record_line(event, firmware_, now));
          write_record(station);
        }
        if (event.kind == EventKind::Done) station.done_at(event.serial, utc_text(now));
        if (settings_.output == Output::Lines) world_.write_out(event_line(event, now));
        if (settings_.output == Output::Json) world_.write_out(event_json(event, now));
        // With the screen on standard output; the lines and JSON are for logs
        // and programs, so the terminal behind standard error rings instead.
        if (settings_.bell && event.kind == EventKind::Failed) {
          if (settings_.output == Output::Screen) {
            world_.write_out("\a");
          } else {
            world_.write_err("\a");
          }
        }
      }
    }
  }

  // The lines the record could not take are tried again, in their order.
  void retry_record(Station& station) {
    if (!unwritten_.empty()) write_record(station);
  }

  void screen(const Station& station) {
    if (settings_.output != Output::Screen) return;
    const front_end::TerminalSize size = world_.terminal_size();
    const auto lines = screen_lines(station.devices(),
                                    {station.totals(), since_, station.stopping(),
                                     station.record_trouble(), settings_.colour, header_},
                                    size.columns.value_or(80), size.rows);
    // The size is compared too, since a resized window needs a new frame even when the lines are
    // the same.
    if (lines == shown_ && size == shown_size_) return;
    shown_ = lines;
    shown_size_ = size;
    output_.frame(lines, size);
  }

  void totals(const Station& station) {
    if (settings_.output == Output::Json) {
      world_.write_out(
          totals_json(station.totals(), world_.wall_clock(), station.record_trouble()));
    } else {
      world_.write_out(
          totals_line(station.totals(), world_.wall_clock(), station.record_trouble()));
    }
  }

  // The lines still not in the record when the station ends, as they would
  // have been written, so that they are not lost.
  void unwritten_to_err(const Station& station) {
    if (unwritten_.empty()) return;
    std::string text = "velk-station: not in the record (" +
                       printable(station.record_trouble() ? station.record_trouble()->reason
                                                          : std::string("not written")) +
                       "):\n";
    for (const std::string& line : unwritten_) text += line;
    world_.write_err(text);
  }

 private:
  // Removes a line only once the record has taken it and stops at the first failure, so the order
  // holds and nothing is dropped. With three lines queued and the second refused, the first is
  // gone and the Station is told that 2 are waiting.
  void write_record(Station& station) {
    while (!unwritten_.empty()) {
      auto written = world_.record(unwritten_.front());
      if (!written) {
        station.record_failing({io_error_words(written.error()), unwritten_.size()});
        return;
      }
      unwritten_.pop_front();
    }
    station.record_written();
  }

  const LoopSettings& settings_;
  const LoopWorld& world_;
  const FirmwareFacts& firmware_;
  OutputWriter& output_;
  std::string since_;
  std::string header_;
  // The frame last given to the output (which may draw it later, or never).
  std::vector<std::string> shown_;
  front_end::TerminalSize shown_size_;
  // Finished updates' lines not yet in the record, oldest first.
  std::deque<std::string> unwritten_;
};

}  // namespace

LoopEnd run_station(const LoopSettings& settings, const LoopWorld& world,
                    const FirmwareFacts& firmware, UpdateWorkers& workers, OutputWriter& output) {
  // What the loop writes waits in the output, never on the loop.
  LoopWorld own = world;
  own.write_out = [&output](std::string_view text) { output.out(std::string(text)); };
  own.write_err = [&output](std::string_view text) { output.err(std::string(text)); };
  Station station(settings.jobs, settings.held_retry);
  station.name_slots(settings.slot_names);
  // Moves the boards out from behind the shared pointer, so the caller's set is spent. The pointer
  // itself stays set, which is what start() tests later.
  if (settings.flashed) station.skip_flashed(std::move(*settings.flashed));
  if (settings.count) station.stop_after(*settings.count);
  Reporter reporter(settings, own, firmware, output);
  reporter.start();
  // Due at once, so the first pass lists the ports without waiting.
  auto next_listing = Clock::now();
  for (;;) {
    // Negative when the listing is overdue, which the clamp below turns into no wait. With a poll
    // of 100 ms and 30 ms already used, messages are awaited for up to 70 ms.
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_listing - Clock::now());
    for (WorkerMessage& message : workers.take(std::max(wait, std::chrono::milliseconds(0)))) {
      if (const auto* progress = std::get_if<velk_update::UpdateProgress>(&message.what)) {
        station.progress(message.port, *progress);
      } else if (std::holds_alternative<NotEveryProcessSeen>(message.what)) {
        station.not_every_process_seen(message.port);
      } else {
        const auto& outcome =
            std::get<velk_update::Result<void, velk_update::ByteModeError>>(message.what);
        std::string advice;
        if (!outcome && no_access(outcome.error()) && world.access_advice) {
          advice = world.access_advice(message.port);
        }
        station.finished(message.port, outcome, Clock::now(), advice);
      }
    }

    const int requests = world.stop_requests();
    const int signal = world.ending_signal();
    if (requests >= 1 || signal != 0) station.stop();
    if (requests >= 2 || signal != 0) {
      // Interrupting comes before the events are drained, so that the interrupted updates still
      // reach the record and the totals. A result that is not empty means updates were still
      // running, which the caller learns as abandoned.
      const bool abandoned = !station.interrupt_running(Clock::now()).empty();
      reporter.events(station);
      reporter.screen(station);
      reporter.totals(station);
      reporter.unwritten_to_err(station);
      return {1, abandoned, signal};
    }
    // Tested after the messages, so an outcome just taken counts; its events are reported after
    // the loop.
    if (station.stopping() && station.running() == 0) break;

    if (Clock::now() >= next_listing) {
      // Counted from now, not from the missed deadline, so a slow pass does not cause a burst of
      // listings to catch up.
      next_listing = Clock::now() + settings.poll;
      // Before the listing: a record written again lets its updates start.
      reporter.retry_record(station);
      // A listing that fails changes nothing: the next one may work.
      if (auto listing = world.list()) {
        for (const std::string& port : station.observe(*listing, Clock::now())) {
          workers.start(port);
        }
      }
    }
    reporter.events(station);
    reporter.screen(station);
  }
  // One last try before the totals, since the loop may have ended between two listings.
  reporter.retry_record(station);
  reporter.events(station);
  reporter.screen(station);
  reporter.totals(station);
  reporter.unwritten_to_err(station);
  // A record that failed and was written again in time lacks nothing.
  const StationTotals totals = station.totals();
  // Skipped boards do not matter here, but a record still in trouble gives status 1 even when
  // every update succeeded.
  const bool clean = totals.failed == 0 && totals.interrupted == 0 && !station.record_trouble();
  return {clean ? 0 : 1, false};
}

LoopEnd run_station(const LoopSettings& settings, const LoopWorld& world,
                    const FirmwareFacts& firmware, UpdateWorkers& workers) {
  OutputWriter output(world.write_out, world.write_err);
  return run_station(settings, world, firmware, workers, output);
}

}  // namespace station_tool
