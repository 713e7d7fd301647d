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
//
// A record of a million lines must not hold the start up: the record's
// boards are kept in one block of text and a table sorted by hash, not as a
// million small strings in a hash map.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace station_tool {

class FlashedBoards {
 public:
  FlashedBoards() = default;

  // Every `done` line of the image in the record's text. A line that is not
  // one of the record's (a line torn by a crash, the wrong number of fields,
  // a foreign text) is counted in ignored().
  static FlashedBoards from_record(std::string_view text, std::string_view sha256);

  // When the board with this serial number was last updated with the image
  // (the time of its line), none when it was not, or when it has no serial
  // number (an empty one included: no board is known by it).
  std::optional<std::string> flashed_at(const std::optional<std::string>& serial) const;

  void add(const std::optional<std::string>& serial, std::string when);

  std::size_t ignored() const { return ignored_; }
  std::size_t size() const;

 private:
  friend class FlashedBoardsReader;

  // "2026-12-17T21:30:09.871Z"
  using Time = std::array<char, 24>;
  struct Known {
    std::uint64_t hash;
    std::size_t offset;  // of the serial number in serials_
    std::size_t length;
    Time time;
  };

  std::string serials_;       // the record's serial numbers, one after another
  std::vector<Known> known_;  // sorted by hash, the record's order kept among equals
  std::unordered_map<std::string, std::string> added_;  // this session's
  std::size_t ignored_ = 0;
};

// Takes the record's text, header included, in pieces as it is read.
class FlashedBoardsReader {
 public:
  // For the firmware whose sha256 (hex) is given.
  explicit FlashedBoardsReader(std::string_view sha256) : sha256_(sha256) {}
  void feed(std::string_view piece);
  FlashedBoards finish() &&;

 private:
  void line(std::string_view text);

  std::string sha256_;
  std::string partial_;  // a line begun in an earlier piece
  bool first_ = true;
  FlashedBoards boards_;
};

}  // namespace station_tool
