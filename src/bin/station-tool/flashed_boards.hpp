#pragma once

// The boards the record says were updated with the firmware at hand, by USB
// serial number, for --skip-flashed: read once at start, the lines of the
// session added as they are written, so that a board plugged in again is
// known at once whatever the record's size.
//
// The serial numbers are kept as the record writes them (csv_field: quoted,
// neutralised), and a device's serial number is looked up written the same
// way, so a serial number the record had to change still matches its own
// line, and nothing is unquoted or restored on the way.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace station_tool {

class FlashedBoards {
 public:
  FlashedBoards() = default;

  // The record's text, header included, for the firmware whose sha256 (hex)
  // is given: every `done` line of that image. A line that is not one of the
  // record's (a line torn by a crash, the wrong number of fields, a foreign
  // text) is counted in ignored().
  static FlashedBoards from_record(std::string_view text, std::string_view sha256);

  // When the board with this serial number was last updated with the image
  // (the time of its line), none when it was not, or when it has no serial
  // number (an empty one included: no board is known by it).
  std::optional<std::string> flashed_at(const std::optional<std::string>& serial) const;

  void add(const std::optional<std::string>& serial, std::string when);

  std::size_t ignored() const { return ignored_; }
  std::size_t size() const { return by_serial_.size(); }

 private:
  std::unordered_map<std::string, std::string> by_serial_;  // csv_field(serial) -> time
  std::size_t ignored_ = 0;
};

}  // namespace station_tool
