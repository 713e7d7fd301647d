#include "bin/station-tool/screen/event_text.hpp"

#include <fmt/format.h>

#include "bin/front-end/text/json_string.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "bin/station-tool/screen/utc_time.hpp"

namespace station_tool {

using front_end::json_string;

namespace {

std::string optional_json(const std::optional<std::string>& text) {
  return text ? json_string(*text) : std::string("null");
}

std::string number_json(std::optional<std::uint64_t> number) {
  return number ? std::to_string(*number) : std::string("null");
}

}  // namespace

std::string event_name(EventKind kind) {
  switch (kind) {
    case EventKind::Plugged: return "plugged";
    case EventKind::Held: return "held";
    case EventKind::NoAccess: return "no-access";
    case EventKind::Started: return "started";
    case EventKind::Done: return "done";
    case EventKind::Failed: return "failed";
    case EventKind::Interrupted: return "interrupted";
    case EventKind::Skipped: return "skipped";
    case EventKind::Unplugged: return "unplugged";
    case EventKind::RecordFailed: return "record-failed";
    case EventKind::RecordResumed: return "record-resumed";
  }
  return "unknown";
}

std::string seconds_text(std::chrono::milliseconds took) {
  return fmt::format("{}.{} s", took.count() / 1000, took.count() % 1000 / 100);
}

std::string lines_text(std::size_t count) {
  return fmt::format("{} {}", count, count == 1 ? "line" : "lines");
}

std::string event_line(const StationEvent& event, std::chrono::system_clock::time_point when) {
  if (event.kind == EventKind::RecordFailed) {
    return utc_text(when) + " record-failed " + printable(event.error) +
           "; no update starts until the record is written\n";
  }
  if (event.kind == EventKind::RecordResumed) {
    return utc_text(when) + " record-resumed every line written; updates start again\n";
  }
  std::string line = utc_text(when) + " " + event_name(event.kind) + " " + printable(event.port);
  if (!event.slot.empty() && event.slot != event.port) line += " slot " + printable(event.slot);
  if (event.serial && !event.serial->empty()) line += " serial " + printable(*event.serial);
  switch (event.kind) {
    case EventKind::Held:
      line += event.holder_pid ? fmt::format(" by process {}", *event.holder_pid)
                               : std::string(" by another program");
      if (!event.holder_owner.empty()) {
        line += " (lock file of user " + printable(event.holder_owner) + ")";
      }
      break;
    case EventKind::NoAccess:
      if (!event.access_advice.empty()) line += ": " + printable(event.access_advice);
      break;
    case EventKind::Done: line += " in " + seconds_text(event.took); break;
    case EventKind::Failed:
      line += " after " + seconds_text(event.took) + ": " + printable(event.error);
      break;
    case EventKind::Interrupted: line += " after " + seconds_text(event.took); break;
    case EventKind::Skipped:
      line += " already holds this image (updated " + printable(event.flashed_at) + ")";
      break;
    default: break;
  }
  const bool ended = event.kind == EventKind::Done || event.kind == EventKind::Failed ||
                     event.kind == EventKind::Interrupted;
  if (ended && event.not_every_process_seen) line += " (could not look at every process)";
  return line + "\n";
}

std::string event_json(const StationEvent& event, std::chrono::system_clock::time_point when) {
  if (event.kind == EventKind::RecordFailed || event.kind == EventKind::RecordResumed) {
    std::string line = "{\"time\":" + json_string(utc_text(when)) +
                       ",\"event\":" + json_string(event_name(event.kind));
    if (event.kind == EventKind::RecordFailed) line += ",\"error\":" + json_string(event.error);
    return line + "}\n";
  }
  std::string line = "{\"time\":" + json_string(utc_text(when)) +
                     ",\"event\":" + json_string(event_name(event.kind)) +
                     ",\"port\":" + json_string(event.port) +
                     ",\"serial\":" + optional_json(event.serial);
  switch (event.kind) {
    case EventKind::Held:
      line += ",\"pid\":" + (event.holder_pid ? std::to_string(*event.holder_pid) : "null");
      line += ",\"lock_owner\":" +
              (event.holder_owner.empty() ? std::string("null") : json_string(event.holder_owner));
      break;
    case EventKind::Skipped: line += ",\"flashed_at\":" + json_string(event.flashed_at); break;
    case EventKind::NoAccess:
      line += ",\"advice\":" + (event.access_advice.empty() ? std::string("null")
                                                            : json_string(event.access_advice));
      break;
    case EventKind::Failed: line += ",\"error\":" + json_string(event.error); [[fallthrough]];
    case EventKind::Done:
    case EventKind::Interrupted:
      line += fmt::format(",\"seconds\":{}.{:03}", event.took.count() / 1000,
                          event.took.count() % 1000);
      // Only an update's end tells what its look for other programs saw.
      if (event.not_every_process_seen) line += ",\"not_every_process_seen\":true";
      break;
    default: break;
  }
  // Last, as members added within a schema version come after the others.
  line += ",\"slot\":" + json_string(event.slot.empty() ? event.port : event.slot) +
          ",\"location\":" + optional_json(event.location);
  return line + "}\n";
}

std::string start_line(const SessionFacts& facts, std::chrono::system_clock::time_point when) {
  std::string line = fmt::format("{} start {} {} bytes sha256 {} velk-station {}", utc_text(when),
                                 printable(facts.firmware.name), facts.firmware.size,
                                 facts.firmware.sha256, facts.version);
  if (facts.jobs != 0) line += fmt::format(" --jobs {}", facts.jobs);
  if (facts.count) line += fmt::format(" --count {}", *facts.count);
  if (facts.skip_flashed) line += " --skip-flashed";
  if (facts.record) line += " --record " + printable(*facts.record);
  if (facts.slots) line += " --slots " + printable(*facts.slots);
  return line + "\n";
}

std::string start_json(const SessionFacts& facts, std::chrono::system_clock::time_point when) {
  return fmt::format(
      "{{\"time\":{},\"event\":\"start\",\"schema\":{},\"version\":{},"
      "\"firmware\":{{\"name\":{},\"size\":{},\"sha256\":{}}},"
      "\"options\":{{\"jobs\":{},\"count\":{},\"skip_flashed\":{},\"record\":{},\"slots\":{}}}}}\n",
      json_string(utc_text(when)), kEventSchema, json_string(facts.version),
      json_string(facts.firmware.name), facts.firmware.size, json_string(facts.firmware.sha256),
      number_json(facts.jobs == 0 ? std::nullopt : std::optional<std::uint64_t>(facts.jobs)),
      number_json(facts.count), facts.skip_flashed ? "true" : "false", optional_json(facts.record),
      optional_json(facts.slots));
}

std::string totals_line(const StationTotals& totals, std::chrono::system_clock::time_point when,
                        const std::optional<RecordTrouble>& record) {
  std::string line = fmt::format(
      "{} totals {} done, {} failed, {} interrupted, {} skipped, {} not started", utc_text(when),
      totals.done, totals.failed, totals.interrupted, totals.skipped, totals.not_started);
  if (record) {
    line += "; the record could not be written (" + printable(record->reason) +
            "): " + lines_text(record->waiting) + " not in it";
  }
  return line + "\n";
}

std::string totals_json(const StationTotals& totals, std::chrono::system_clock::time_point when,
                        const std::optional<RecordTrouble>& record) {
  // "failed" counts the interrupted too, as it did before "interrupted" came
  // to say how many of them were.
  std::string line =
      fmt::format("{{\"time\":{},\"event\":\"totals\",\"done\":{},\"failed\":{}",
                  json_string(utc_text(when)), totals.done, totals.failed + totals.interrupted);
  if (record) {
    line += fmt::format(",\"record_error\":{},\"unwritten\":{}", json_string(record->reason),
                        record->waiting);
  }
  line += fmt::format(",\"interrupted\":{},\"skipped\":{},\"not_started\":{}", totals.interrupted,
                      totals.skipped, totals.not_started);
  return line + "}\n";
}

}  // namespace station_tool
