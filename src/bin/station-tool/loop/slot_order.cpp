/*
 * Walks two slot names side by side, runs of digits as numbers and other characters as unsigned
 * bytes, and lets the first difference decide. A name that runs out first comes first. Names equal
 * in value fall back to plain text, so two different names never tie.
 */
#include "bin/station-tool/loop/slot_order.hpp"

namespace station_tool {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view digits_at(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_digit(text[end])) ++end;
  return text.substr(pos, end - pos);
}

// -1, 0 or 1 as the number `a` is below, equal to or above `b`, of any length.
int compare_numbers(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // Without leading zeros the longer number is the larger: "10" beats "9" by length alone, with no
  // conversion that could overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int text = a.compare(b);
  return text < 0 ? -1 : (text > 0 ? 1 : 0);
}

}  // namespace

bool slot_before(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::string_view x = digits_at(a, i);
      const std::string_view y = digits_at(b, j);
      if (const int order = compare_numbers(x, y); order != 0) return order < 0;
      i += x.size();
      j += y.size();
      continue;
    }
    if (a[i] != b[j]) {
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    }
    ++i;
    ++j;
  }
  if (i == a.size() && j == b.size()) return a < b;  // "01" and "1": still an order
  return i == a.size();
}

}  // namespace station_tool
