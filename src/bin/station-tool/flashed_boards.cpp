/*
 * Works out which boards already hold a given firmware, from the record's CSV text and from
 * updates added later. Each line is split, checked and filtered by outcome and checksum, and the
 * matching ones fill a map from serial number to time. The map's keys are serial numbers in their
 * CSV form, so every lookup and insertion must encode the serial number the same way.
 */
#include "bin/station-tool/flashed_boards.hpp"

#include <array>
#include <utility>

#include "bin/station-tool/record_line.hpp"
#include "bin/station-tool/shown_text.hpp"

namespace station_tool {

namespace {

// The record's columns: time,port,serial,firmware,size,sha256,outcome,error,
// seconds,slot.
constexpr std::size_t kFields = 10;
// Zero-based positions in the column list above; they must move with it.
constexpr std::size_t kTime = 0;
constexpr std::size_t kSerial = 2;
constexpr std::size_t kSha256 = 5;
constexpr std::size_t kOutcome = 6;

// Splits a line (without its line feed) into its fields as written, quotes
// included; false when it is no CSV line of kFields fields.
bool split_fields(std::string_view line, std::array<std::string_view, kFields>& fields) {
  std::size_t count = 0;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t start = pos;
    if (pos < line.size() && line[pos] == '"') {
      ++pos;
      for (;;) {
        const std::size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) return false;
        pos = quote + 1;
        // A doubled quote is an escaped one inside the field, so the scan goes on. In "a""b" only
        // the last quote closes the field.
        if (pos < line.size() && line[pos] == '"') {
          ++pos;
          continue;
        }
        break;
      }
      // A closing quote must be followed by a comma or the end of the line.
      if (pos < line.size() && line[pos] != ',') return false;
    } else {
      pos = line.find(',', pos);
      if (pos == std::string_view::npos) pos = line.size();
      if (line.substr(start, pos - start).find('"') != std::string_view::npos) return false;
    }
    // Checked before the store, so a line with too many fields cannot write past the array.
    if (count == kFields) return false;
    fields[count++] = line.substr(start, pos - start);
    // Tested before the comma is skipped, so a trailing comma still yields one more, empty field.
    if (pos == line.size()) break;
    ++pos;  // the comma
  }
  return count == kFields;
}

// "2026-12-17T21:30:09.871Z"
bool looks_like_time(std::string_view text) {
  return text.size() == 24 && text[4] == '-' && text[10] == 'T' && text[23] == 'Z';
}

}  // namespace

FlashedBoards FlashedBoards::from_record(std::string_view text, std::string_view sha256) {
  FlashedBoards boards;
  bool first = true;
  std::array<std::string_view, kFields> fields{};
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      // No line feed: a line cut short where a crash stopped its write.
      ++boards.ignored_;
      break;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    // The exchange clears the flag on the first line whatever it holds, so a header further down
    // counts as ignored. The header constant's last character, its line feed, is cut because
    // `line` has none.
    if (std::exchange(first, false) && line == kRecordHeader.substr(0, kRecordHeader.size() - 1)) {
      continue;
    }
    if (!split_fields(line, fields) || !looks_like_time(fields[kTime])) {
      ++boards.ignored_;
      continue;
    }
    // These lines are well formed but say nothing about this firmware, so they are not counted as
    // ignored.
    if (fields[kOutcome] != "done" || fields[kSha256] != sha256 || fields[kSerial].empty()) {
      continue;
    }
    // Oldest first: the last line of a board is kept.
    boards.by_serial_.insert_or_assign(std::string(fields[kSerial]), std::string(fields[kTime]));
  }
  return boards;
}

std::optional<std::string> FlashedBoards::flashed_at(
    const std::optional<std::string>& serial) const {
  if (!serial || serial->empty()) return std::nullopt;
  // Encoded as the record writes it, because the keys were taken from the file with their quotes.
  const auto found = by_serial_.find(csv_field(*serial));
  if (found == by_serial_.end()) return std::nullopt;
  return found->second;
}

void FlashedBoards::add(const std::optional<std::string>& serial, std::string when) {
  if (!serial || serial->empty()) return;
  // Replaces an earlier time, as a later line of the record would.
  by_serial_.insert_or_assign(csv_field(*serial), std::move(when));
}

}  // namespace station_tool
