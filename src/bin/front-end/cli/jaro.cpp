/*
 * Scores how alike two strings are by pairing equal characters that lie near each other, then
 * lowering the score for pairs that come in a different order.
 */
#include "bin/front-end/cli/jaro.hpp"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace front_end {

double jaro_similarity(std::u32string_view a, std::u32string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const std::size_t longest = std::max(a.size(), b.size());
  // Two strings of length 6 give a window of 6 / 2 - 1 = 2. The test keeps a longest length of 1
  // from wrapping below zero.
  const std::size_t window = longest / 2 > 0 ? longest / 2 - 1 : 0;

  std::vector<bool> a_matched(a.size(), false);
  std::vector<bool> b_matched(b.size(), false);
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t first = i > window ? i - window : 0;
    const std::size_t end = std::min(b.size(), i + window + 1);
    for (std::size_t j = first; j < end; ++j) {
      // A character of b is paired at most once, so repeated letters cannot be counted twice.
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = true;
        b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters taken in order from each side; every position where
  // they differ is half a transposition.
  std::size_t out_of_order = 0;
  std::size_t j = 0;
  // Both sides have the same number of matched characters, so the search for the next one in b
  // stays in range.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }

  const double m = static_cast<double>(matches);
  // "martha" and "marhta" have 6 matches and 2 positions out of order, so 1 transposition: (1 + 1
  // + 5/6) / 3 is about 0.944.
  const double transpositions = static_cast<double>(out_of_order) / 2.0;
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - transpositions) / m) /
         3.0;
}

}  // namespace front_end
