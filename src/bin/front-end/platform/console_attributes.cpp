/*
 * Walks a log line from one escape sequence to the next, carrying the current attribute word
 * along. Text before a sequence is emitted with the word as it stands; the sequence's parameters
 * are then parsed into numbers and folded into the word for the text after it. The runs hold views
 * into the caller's line, so its characters must outlive them.
 */
#include "bin/front-end/platform/console_attributes.hpp"

#include <charconv>

namespace front_end {
namespace {

constexpr std::uint16_t kForeground = 0x07;
constexpr std::uint16_t kIntensity = 0x08;

// ANSI orders the colours red = 1, green = 2, blue = 4; the console has blue
// in bit 0 and red in bit 2.
std::uint16_t console_colour(unsigned ansi) {
  // Swaps bits 0 and 2 and keeps bit 1: ANSI 3, red with green, becomes 4 | 2 = 6.
  return static_cast<std::uint16_t>(((ansi & 1u) << 2) | (ansi & 2u) | ((ansi & 4u) >> 2));
}

std::uint16_t with_foreground(std::uint16_t attributes, std::uint16_t colour) {
  return static_cast<std::uint16_t>((attributes & ~kForeground) | colour);
}

std::vector<unsigned> parameters_of(std::string_view text) {
  std::vector<unsigned> numbers;
  for (;;) {
    const auto semicolon = text.find(';');
    const std::string_view part = text.substr(0, semicolon);
    unsigned value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);  // empty counts as 0
    numbers.push_back(value);
    if (semicolon == std::string_view::npos) return numbers;
    text.remove_prefix(semicolon + 1);
  }
}

std::uint16_t apply(std::uint16_t attributes, std::string_view parameters, std::uint16_t original) {
  const std::vector<unsigned> p = parameters_of(parameters);
  if (p.size() == 3 && p[0] == 38 && p[1] == 5 && p[2] < 16) {
    const auto colour = console_colour(p[2] % 8);
    // Intensity is cleared first, so a dark palette colour does not inherit it: 38;5;12 gives 1 |
    // 8 = 9, 38;5;4 just 1.
    const auto base = static_cast<std::uint16_t>(attributes & ~kIntensity);
    return static_cast<std::uint16_t>(with_foreground(base, colour) | (p[2] >= 8 ? kIntensity : 0));
  }
  // Combined lists such as 1;31 change nothing.
  if (p.size() != 1) return attributes;
  if (p[0] == 0) return original;
  if (p[0] == 1) return static_cast<std::uint16_t>(attributes | kIntensity);
  if (p[0] >= 30 && p[0] <= 37) return with_foreground(attributes, console_colour(p[0] - 30));
  return attributes;
}

}  // namespace

std::vector<AttributeRun> console_attribute_runs(std::string_view line, std::uint16_t original) {
  std::vector<AttributeRun> runs;
  std::uint16_t attributes = original;
  auto add = [&](std::string_view text) {
    if (!text.empty()) runs.push_back({attributes, text});
  };
  for (;;) {
    const auto escape = line.find("\x1b[");
    const auto end = escape == std::string_view::npos ? escape : line.find('m', escape + 2);
    // With no sequence left, or one without its closing m, the remainder is kept as text, escape
    // included.
    if (end == std::string_view::npos) {
      add(line);
      return runs;
    }
    add(line.substr(0, escape));
    attributes = apply(attributes, line.substr(escape + 2, end - escape - 2), original);
    line.remove_prefix(end + 1);
  }
}

}  // namespace front_end
