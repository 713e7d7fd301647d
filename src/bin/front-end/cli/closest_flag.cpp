#include "bin/front-end/cli/closest_flag.hpp"

#include <string>

#include "base/utf8.hpp"
#include "bin/front-end/cli/jaro.hpp"

namespace front_end {

namespace {

// A mistyped long option closer than this to a real one is pointed at it.
constexpr double kSimilarityThreshold = 0.7;

}  // namespace

const Flag* closest_flag(std::string_view option_name, std::span<const Flag> flags) {
  const std::u32string typed = velk_update::decode_lossy(option_name);
  const Flag* closest = nullptr;
  double best = kSimilarityThreshold;
  for (const Flag& flag : flags) {
    const double score = jaro_similarity(typed, velk_update::decode_lossy(flag.long_name));
    if (score > best) {
      best = score;
      closest = &flag;
    }
  }
  return closest;
}

}  // namespace front_end
