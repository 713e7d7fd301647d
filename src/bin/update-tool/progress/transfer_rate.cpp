/*
 * Keeps the last kWindow samples in a ring and takes the rate between the oldest and the newest.
 */
#include "bin/update-tool/progress/transfer_rate.hpp"

namespace update_tool {

void TransferRate::sample(TimePoint at, std::uint64_t acknowledged) {
  samples_[next_] = {at, acknowledged};
  next_ = (next_ + 1) % kWindow;
  if (count_ < kWindow) ++count_;
}

std::optional<double> TransferRate::bytes_per_second() const {
  if (count_ < 2) return std::nullopt;
  const Sample& newest = samples_[(next_ + kWindow - 1) % kWindow];
  // Adding kWindow first keeps the index from going negative: with next_ 1 and count_ 3, it wraps
  // to slot kWindow - 2.
  const Sample& oldest = samples_[(next_ + kWindow - count_) % kWindow];
  const auto span = newest.at - oldest.at;
  if (span < kShortestSpan) return std::nullopt;
  const double seconds = std::chrono::duration<double>(span).count();
  return static_cast<double>(newest.acknowledged - oldest.acknowledged) / seconds;
}

}  // namespace update_tool
