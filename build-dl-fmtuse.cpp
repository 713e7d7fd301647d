/*
 * Formats floats, a locale-aware integer, a vector and padded text with fmt, exiting 0 when the
 * text is not empty.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <locale>
#include <vector>
int main() {
  auto s = fmt::format("{} {:.3f} {:L} {} {:>8}", 1.5f, 2.25, 1234567, std::vector<int>{1, 2}, "x");
  fmt::print("{}\n", s);
  return s.empty();
}
