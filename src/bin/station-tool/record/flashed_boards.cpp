/*
 * Reads the record to learn which boards already hold a given image, and answers when a board was
 * flashed. The reader takes the text in pieces, cuts it into lines and keeps the serial and time
 * of each done line whose hash matches; finish() then sorts them by serial hash, which
 * flashed_at() needs for its binary search. Boards added later go to a separate map that is looked
 * up first. Serials are kept and compared in their CSV form, so a lookup encodes its argument with
 * csv_field() first.
 */
#include "bin/station-tool/record/flashed_boards.hpp"
#include "bin/station-tool/record/csv_field.hpp"

#include <algorithm>
#include <functional>
#include <unordered_set>
#include <utility>

#include "bin/station-tool/record/record_line.hpp"
#include "bin/station-tool/screen/shown_text.hpp"

namespace station_tool {

namespace {

// The record's columns: time,port,serial,firmware,size,sha256,outcome,error,
// seconds,slot.
constexpr std::size_t kFields = 10;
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
      // Inside quotes a doubled quote is skipped as data and a single one closes the field, which
      // must be followed by a comma or the line's end.
      for (;;) {
        const std::size_t quote = line.find('"', pos);
        if (quote == std::string_view::npos) return false;
        pos = quote + 1;
        if (pos < line.size() && line[pos] == '"') {
          ++pos;
          continue;
        }
        break;
      }
      if (pos < line.size() && line[pos] != ',') return false;
    } else {
      pos = line.find(',', pos);
      if (pos == std::string_view::npos) pos = line.size();
      if (line.substr(start, pos - start).find('"') != std::string_view::npos) return false;
    }
    // Tested before the store, so an eleventh field cannot run past the array.
    if (count == kFields) return false;
    fields[count++] = line.substr(start, pos - start);
    if (pos == line.size()) break;
    // After a final comma the next round stores an empty last field.
    ++pos;  // the comma
  }
  return count == kFields;
}

// "2026-12-17T21:30:09.871Z", nothing else: the time is shown as it is.
bool looks_like_time(std::string_view text) {
  constexpr std::string_view kForm = "0000-00-00T00:00:00.000Z";
  if (text.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < kForm.size(); ++i) {
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kForm[i] == '0' ? !digit : text[i] != kForm[i]) return false;
  }
  return true;
}

std::uint64_t hash_of(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace

void FlashedBoardsReader::feed(std::string_view piece) {
  // Completes the line the previous piece left open. Pieces "ab" and "c\nd" give the line "abc"
  // and leave "d" waiting.
  if (!partial_.empty()) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(piece);
      return;
    }
    partial_.append(piece.substr(0, end));
    line(partial_);
    partial_.clear();
    piece.remove_prefix(end + 1);
  }
  for (;;) {
    const std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) break;
    line(piece.substr(0, end));
    piece.remove_prefix(end + 1);
  }
  partial_.assign(piece);
}

void FlashedBoardsReader::line(std::string_view text) {
  FlashedBoards& boards = boards_;
  // Only the first line may be the header, compared without its line feed; a repeat further down
  // fails the time check and counts as ignored.
  if (std::exchange(first_, false) && text == kRecordHeader.substr(0, kRecordHeader.size() - 1)) {
    return;
  }
  std::array<std::string_view, kFields> fields{};
  if (!split_fields(text, fields) || !looks_like_time(fields[kTime])) {
    ++boards.ignored_;
    return;
  }
  const std::string_view serial = fields[kSerial];
  // A well-formed line for another image or outcome, or without a serial, is passed over without
  // counting as ignored.
  if (fields[kOutcome] != "done" || fields[kSha256] != sha256_ || serial.empty()) return;
  // The offset is the length of serials_ before the append: after AB12, the serial CD345 gets
  // offset 4 and length 5.
  FlashedBoards::Known known{hash_of(serial), boards.serials_.size(), serial.size(), {}};
  std::copy(fields[kTime].begin(), fields[kTime].end(), known.time.begin());
  boards.serials_.append(serial);
  boards.known_.push_back(known);
}

FlashedBoards FlashedBoardsReader::finish() && {
  FlashedBoards boards = std::move(boards_);
  // No line feed: a line cut short where a crash stopped its write.
  if (!partial_.empty()) ++boards.ignored_;
  // Stable, so lines with equal hashes keep the record's order, which flashed_at() relies on to
  // find the latest.
  std::stable_sort(
      boards.known_.begin(), boards.known_.end(),
      [](const FlashedBoards::Known& a, const FlashedBoards::Known& b) { return a.hash < b.hash; });
  boards.serials_.shrink_to_fit();
  return boards;
}

FlashedBoards FlashedBoards::from_record(std::string_view text, std::string_view sha256) {
  FlashedBoardsReader reader(sha256);
  reader.feed(text);
  return std::move(reader).finish();
}

std::optional<std::string> FlashedBoards::flashed_at(
    const std::optional<std::string>& serial) const {
  if (!serial || serial->empty()) return std::nullopt;
  const std::string field = csv_field(*serial);
  if (const auto found = added_.find(field); found != added_.end()) return found->second;
  const std::uint64_t hash = hash_of(field);
  const auto [first, last] = std::equal_range(
      known_.begin(), known_.end(), Known{hash, 0, 0, {}},
      [](const FlashedBoards::Known& a, const FlashedBoards::Known& b) { return a.hash < b.hash; });
  // The last of the board's lines: the record is oldest first.
  for (auto known = last; known != first;) {
    --known;
    // Different serials can share a hash, so the text decides.
    if (std::string_view(serials_).substr(known->offset, known->length) == field) {
      return std::string(known->time.begin(), known->time.end());
    }
  }
  return std::nullopt;
}

void FlashedBoards::add(const std::optional<std::string>& serial, std::string when) {
  if (!serial || serial->empty()) return;
  // A board added twice keeps only the later call's time.
  added_.insert_or_assign(csv_field(*serial), std::move(when));
}

std::size_t FlashedBoards::size() const {
  // A set, since a board may have several record lines and be in added_ as well; it counts once.
  std::unordered_set<std::string_view> serials;
  for (const auto& [serial, when] : added_) serials.insert(serial);
  for (const Known& known : known_) {
    serials.insert(std::string_view(serials_).substr(known.offset, known.length));
  }
  return serials.size();
}

}  // namespace station_tool
