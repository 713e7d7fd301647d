/*
 * Sorts its own copy of the samples and reads the figures off by position.
 */
#pragma once

// Median, minimum and maximum of repeated measurements.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace velk_bench {

struct Summary {
  double median = 0;
  double min = 0;
  double max = 0;
  std::size_t n = 0;
};

inline Summary summarize(std::vector<double> values) {
  // No samples give all zeros, as front() and back() need an element.
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  // Samples 4, 1, 3, 2 give (2 + 3) / 2 = 2.5.
  const double median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  return {median, values.front(), values.back(), n};
}

}  // namespace velk_bench
