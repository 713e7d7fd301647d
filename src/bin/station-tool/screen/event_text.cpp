/*
 * Words the station's events, the start of a session and its totals, each as a plain text line or
 * as one compact JSON object, line feed included. The functions only read their arguments and take
 * the time from the caller, so both forms of one event can carry the same stamp. Text lines drop
 * what is unset and pass names, paths and reasons through printable. The JSON hands its strings to
 * the writer as they are and mostly writes null for what is unset, so that programs find the same
 * members.
 */
#include "bin/station-tool/screen/event_text.hpp"

#include <fmt/format.h>

#include "bin/front-end/text/json_writer.hpp"
#include "bin/station-tool/screen/shown_text.hpp"
#include "bin/station-tool/screen/utc_time.hpp"

namespace station_tool {

using front_end::JsonSpacing;
using front_end::JsonWriter;

// These words reach the text lines, the JSON events and the record's outcome column, so changing
// one changes all three formats.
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
  // A missing serial number and an empty one both leave no trace here; event_json tells them apart
  // as null and "".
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
  // Only an ended update gets the remark, the same rule event_json keeps in its Failed, Done and
  // Interrupted cases.
  const bool ended = event.kind == EventKind::Done || event.kind == EventKind::Failed ||
                     event.kind == EventKind::Interrupted;
  if (ended && event.not_every_process_seen) line += " (could not look at every process)";
  return line + "\n";
}

std::string event_json(const StationEvent& event, std::chrono::system_clock::time_point when) {
  JsonWriter json(JsonSpacing::Compact);
  json.begin_object();
  json.key("time").string(utc_text(when));
  json.key("event").string(event_name(event.kind));
  if (event.kind == EventKind::RecordFailed || event.kind == EventKind::RecordResumed) {
    if (event.kind == EventKind::RecordFailed) json.key("error").string(event.error);
    return std::move(json.end()).text() + "\n";
  }
  json.key("port").string(event.port);
  json.key("serial").string_or_null(event.serial);
  switch (event.kind) {
    case EventKind::Held:
      json.key("pid").number_or_null(event.holder_pid);
      // The key is already written, so both branches must give it a value; an unknown owner is
      // null, not an empty string.
      json.key("lock_owner");
      if (event.holder_owner.empty()) {
        json.null();
      } else {
        json.string(event.holder_owner);
      }
      break;
    case EventKind::Skipped: json.key("flashed_at").string(event.flashed_at); break;
    case EventKind::NoAccess:
      json.key("advice");
      if (event.access_advice.empty()) {
        json.null();
      } else {
        json.string(event.access_advice);
      }
      break;
    // Failed writes its error, then falls through to share the duration: it has error and seconds,
    // where Done and Interrupted have seconds alone.
    case EventKind::Failed: json.key("error").string(event.error); [[fallthrough]];
    case EventKind::Done:
    case EventKind::Interrupted:
      json.key("seconds").seconds(event.took);
      // Only an update's end tells what its look for other programs saw.
      if (event.not_every_process_seen) json.key("not_every_process_seen").boolean(true);
      break;
    default: break;
  }
  // Last, as members added within a schema version come after the others.
  json.key("slot").string(event.slot.empty() ? event.port : event.slot);
  json.key("location").string_or_null(event.location);
  return std::move(json.end()).text() + "\n";
}

std::string start_line(const SessionFacts& facts, std::chrono::system_clock::time_point when) {
  std::string line = fmt::format("{} start {} {} bytes sha256 {} velk-station {}", utc_text(when),
                                 printable(facts.firmware.name), facts.firmware.size,
                                 facts.firmware.sha256, facts.version);
  // Options are named only where they were set. A jobs of 0 means no limit and stays out, while a
  // count that is set is told whatever its number.
  if (facts.jobs != 0) line += fmt::format(" --jobs {}", facts.jobs);
  if (facts.count) line += fmt::format(" --count {}", *facts.count);
  if (facts.skip_flashed) line += " --skip-flashed";
  if (facts.record) line += " --record " + printable(*facts.record);
  if (facts.slots) line += " --slots " + printable(*facts.slots);
  return line + "\n";
}

std::string start_json(const SessionFacts& facts, std::chrono::system_clock::time_point when) {
  JsonWriter json(JsonSpacing::Compact);
  json.begin_object();
  json.key("time").string(utc_text(when));
  json.key("event").string("start");
  // Of the JSON lines only this one carries the schema number, so a reader has to take it from the
  // session's start.
  json.key("schema").number(kEventSchema);
  json.key("version").string(facts.version);
  json.key("firmware").begin_object();
  json.key("name").string(facts.firmware.name);
  json.key("size").number(facts.firmware.size);
  json.key("sha256").string(facts.firmware.sha256);
  json.end();
  json.key("options").begin_object();
  json.key("jobs");
  // jobs is a plain number with 0 for no limit, so it is turned into null by hand; count is an
  // optional and leaves that to number_or_null.
  if (facts.jobs == 0) {
    json.null();
  } else {
    json.number(facts.jobs);
  }
  json.key("count").number_or_null(facts.count);
  json.key("skip_flashed").boolean(facts.skip_flashed);
  json.key("record").string_or_null(facts.record);
  json.key("slots").string_or_null(facts.slots);
  // Closes options; the end in the return closes the event itself. Each begin_object needs an end
  // of its own.
  json.end();
  return std::move(json.end()).text() + "\n";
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
  JsonWriter json(JsonSpacing::Compact);
  json.begin_object();
  json.key("time").string(utc_text(when));
  json.key("event").string("totals");
  json.key("done").number(totals.done);
  // "failed" counts the interrupted too, as it did before "interrupted" came
  // to say how many of them were.
  json.key("failed").number(totals.failed + totals.interrupted);
  // Left out, not null, when there is no trouble, so a program tests whether the members are
  // there.
  if (record) {
    json.key("record_error").string(record->reason);
    json.key("unwritten").number(record->waiting);
  }
  json.key("interrupted").number(totals.interrupted);
  json.key("skipped").number(totals.skipped);
  json.key("not_started").number(totals.not_started);
  return std::move(json.end()).text() + "\n";
}

}  // namespace station_tool
