/*
 * Runs the station until it is asked to stop. A pass hands the workers' messages to Station, looks
 * at the stop requests, lists the ports when that is due, starts workers for the ports Station
 * returns, and then reports. Station holds the device states and queues events; Reporter takes
 * those events to the record and the chosen output, and draws the screen from the states. Events
 * go out before the screen, and the totals come last.
 */
#include "bin/station-tool/station_loop.hpp"

#include <string>
#include <variant>

#include "bin/station-tool/error_forms.hpp"
#include "bin/station-tool/event_text.hpp"
#include "bin/station-tool/screen_text.hpp"
#include "bin/station-tool/station.hpp"
#include "bin/station-tool/utc_time.hpp"

namespace station_tool {

namespace {

// Holds references to the settings, world and firmware, so these must outlive it. drawn_ and
// drawn_size_ remember the last screen written, which the next redraw replaces.
class Reporter {
 public:
  Reporter(const LoopSettings& settings, const LoopWorld& world, const FirmwareFacts& firmware)
      : settings_(settings), world_(world), firmware_(firmware) {
    const std::string start = utc_text(world_.wall_clock());
    // "2026-12-17T21:30:05.123Z" shown as "2026-12-17 21:30 UTC".
    since_ = start.substr(0, 10) + " " + start.substr(11, 5) + " UTC";
  }

  void events(Station& station) {
    for (const StationEvent& event : station.take_events()) {
      const auto now = world_.wall_clock();
      if (event.kind == EventKind::Done || event.kind == EventKind::Failed ||
          event.kind == EventKind::Interrupted) {
        // The record gets its line before the output does, and both carry the same `now`.
        write_record(record_line(event, firmware_, now));
      }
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

  void screen(const Station& station) {
    if (settings_.output != Output::Screen) return;
    const update_tool::TerminalSize size = world_.terminal_size();
    const auto lines = screen_lines(
        station.devices(), {station.totals(), since_, station.stopping(), settings_.colour},
        size.columns.value_or(80), size.rows);
    if (lines == drawn_ && size == drawn_size_) return;
    // A new size clears the screen only once something has been drawn: before that, drawn_size_ is
    // just its initial value.
    world_.write_out(redraw(drawn_.size(), lines, !drawn_.empty() && size != drawn_size_));
    drawn_ = lines;
    drawn_size_ = size;
  }

  void totals(const Station& station) {
    if (settings_.output == Output::Json) {
      world_.write_out(totals_json(station.totals(), world_.wall_clock()));
    } else {
      world_.write_out(totals_line(station.totals()));
    }
  }

  bool record_failed() const { return record_failed_; }

 private:
  void write_record(const std::string& line) {
    if (!world_.record) return;
    auto written = world_.record(line);
    // Later lines are still tried after a failure, but record_failed_ stays set, so the exit
    // status is 1 even if they succeed.
    if (written || record_failed_) return;
    // Said once; the session's status tells the rest.
    record_failed_ = true;
    world_.write_err(
        "velk-station: the record could not be written: " + written.error().to_string() + "\n");
  }

  const LoopSettings& settings_;
  const LoopWorld& world_;
  const FirmwareFacts& firmware_;
  std::string since_;
  std::vector<std::string> drawn_;
  update_tool::TerminalSize drawn_size_;
  bool record_failed_ = false;
};

}  // namespace

LoopEnd run_station(const LoopSettings& settings, const LoopWorld& world,
                    const FirmwareFacts& firmware, UpdateWorkers& workers) {
  Station station(settings.jobs, settings.held_retry);
  Reporter reporter(settings, world, firmware);
  // Due at once, so the first pass lists the ports.
  auto next_listing = Clock::now();
  for (;;) {
    const auto wait =
        std::chrono::duration_cast<std::chrono::milliseconds>(next_listing - Clock::now());
    // With a poll of 500 ms and 120 ms gone, the wait is about 380 ms; once the listing is
    // overdue, the negative difference becomes 0.
    for (WorkerMessage& message : workers.take(std::max(wait, std::chrono::milliseconds(0)))) {
      if (const auto* progress = std::get_if<velk_update::UpdateProgress>(&message.what)) {
        station.progress(message.port, *progress);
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
    if (requests >= 1) station.stop();
    if (requests >= 2) {
      // Comes before the events are taken, so that any it adds are still reported before the
      // return.
      const bool abandoned = !station.interrupt_running(Clock::now()).empty();
      reporter.events(station);
      reporter.screen(station);
      reporter.totals(station);
      return {1, abandoned};
    }
    // Looked at after the messages, so the last update to finish ends the loop in the same pass,
    // and before the listing, so no worker is started on the way out.
    if (station.stopping() && station.running() == 0) break;

    if (Clock::now() >= next_listing) {
      next_listing = Clock::now() + settings.poll;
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
  // The break skipped the reporting of its pass, so what the last messages changed is written
  // here.
  reporter.events(station);
  reporter.screen(station);
  reporter.totals(station);
  const bool clean = station.totals().failed == 0 && !reporter.record_failed();
  return {clean ? 0 : 1, false};
}

}  // namespace station_tool
