#include "bin/update-tool/progress/progress_text.hpp"

#include <cmath>

#include <fmt/format.h>

namespace update_tool {
namespace {

// Slower than this, the time left would run to years; the line leaves out
// rate and time rather than show them.
constexpr double kSlowestShown = 1.0;

std::string rate_text(double bytes_per_second) {
  constexpr double kKiB = 1024.0;
  if (bytes_per_second < kKiB) {
    return fmt::format("{} B/s", static_cast<std::uint64_t>(bytes_per_second));
  }
  if (bytes_per_second < kKiB * kKiB) return fmt::format("{:.1f} KiB/s", bytes_per_second / kKiB);
  return fmt::format("{:.1f} MiB/s", bytes_per_second / (kKiB * kKiB));
}

std::string time_left_text(std::uint64_t seconds) {
  const std::uint64_t hours = seconds / 3600;
  const std::uint64_t minutes = seconds / 60 % 60;
  if (hours > 0) return fmt::format("{}:{:02}:{:02}", hours, minutes, seconds % 60);
  return fmt::format("{}:{:02}", minutes, seconds % 60);
}

}  // namespace

std::string status_line_text(const StatusSnapshot& now) {
  // Whole percent, rounded down: 100 only once the last byte is in.
  const std::uint64_t percent = now.total == 0 ? 100 : now.acknowledged * 100 / now.total;
  std::string text =
      fmt::format("velk-update: {:>3}% ({} of {} bytes)", percent, now.acknowledged, now.total);
  if (now.erasing) {
    text += ", erasing";
  } else if (now.bytes_per_second && *now.bytes_per_second >= kSlowestShown) {
    const double rate = *now.bytes_per_second;
    const auto remaining = static_cast<double>(now.total - now.acknowledged);
    const auto seconds = static_cast<std::uint64_t>(std::ceil(remaining / rate));
    text += fmt::format(", {}, {} left", rate_text(rate), time_left_text(seconds));
  }
  return text;
}

std::string tenth_line_text(unsigned tenth, std::uint64_t total) {
  return fmt::format("velk-update: {}% ({} of {} bytes)\n", tenth * 10, total * tenth / 10, total);
}

}  // namespace update_tool
