#pragma once

// Console text attributes for the SGR sequences of a log line, for Windows
// consoles that cannot interpret the sequences themselves. The bit values are
// the console's own (FOREGROUND_BLUE 1, GREEN 2, RED 4, INTENSITY 8; the
// background in the high nibble), so this builds and is tested everywhere.

#include <cstdint>
#include <string_view>
#include <vector>

namespace front_end {

struct AttributeRun {
  std::uint16_t attributes;
  std::string_view text;  // a piece of the line, without sequences

  friend bool operator==(const AttributeRun&, const AttributeRun&) = default;
};

// Splits `line` at its SGR sequences. 0 returns to `original` (the console's
// attributes before the line), 1 adds intensity, 30-37 set the foreground
// colour, 38;5;N sets palette colour N < 16 (8 to 15 with intensity); the
// background always stays. Other sequences change nothing; empty pieces are
// left out.
std::vector<AttributeRun> console_attribute_runs(std::string_view line, std::uint16_t original);

}  // namespace front_end
