// The two displays as the update drives them: what reaches the terminal or the
// log, and when.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bin/front-end/platform/status_line.hpp"
#include "bin/update-tool/progress/status_line_progress.hpp"
#include "bin/update-tool/progress/tenth_lines.hpp"
#include "bin/update-tool/progress/transfer_rate.hpp"

namespace update_tool {
namespace {

using namespace std::chrono_literals;
using velk_update::UpdateProgress;
using velk_update::UpdateStage;
using TimePoint = std::chrono::steady_clock::time_point;

UpdateProgress erasing(std::uint64_t total) {
  return {UpdateStage::Erasing, 0, total};
}
UpdateProgress written(std::uint64_t acknowledged, std::uint64_t total) {
  return {UpdateStage::Writing, acknowledged, total};
}

// The acknowledgements of an update of `total` bytes, chunk by chunk.
std::vector<UpdateProgress> update_of(std::uint64_t total) {
  std::vector<UpdateProgress> out = {erasing(total)};
  for (std::uint64_t done = 0; done < total;) {
    done = std::min<std::uint64_t>(done + 32, total);
    out.push_back(written(done, total));
  }
  return out;
}

std::vector<std::string> lines_for(std::uint64_t total) {
  std::vector<std::string> lines;
  TenthLines display([&](std::string_view line) { lines.emplace_back(line); });
  for (const auto& now : update_of(total)) display.progress(now);
  return lines;
}

TEST(TenthLines, OneLineAtEachFurtherTenth) {
  const std::vector<std::string> lines = lines_for(65536);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], "velk-update: 10% (6553 of 65536 bytes)\n");
  EXPECT_EQ(lines[3], "velk-update: 40% (26214 of 65536 bytes)\n");
  EXPECT_EQ(lines[9], "velk-update: 100% (65536 of 65536 bytes)\n");
}

TEST(TenthLines, SmallImagesSkipTheTenthsAChunkPassesAtOnce) {
  EXPECT_EQ(lines_for(100), (std::vector<std::string>{
                                "velk-update: 30% (30 of 100 bytes)\n",
                                "velk-update: 60% (60 of 100 bytes)\n",
                                "velk-update: 90% (90 of 100 bytes)\n",
                                "velk-update: 100% (100 of 100 bytes)\n",
                            }));
  EXPECT_EQ(lines_for(5), std::vector<std::string>{"velk-update: 100% (5 of 5 bytes)\n"});
  EXPECT_EQ(lines_for(0), std::vector<std::string>{});
}

TEST(TransferRate, FollowsTheLastSecondsOnly) {
  TransferRate rate;
  const TimePoint start{};
  rate.sample(start, 0);
  rate.sample(start + 400ms, 4000);
  EXPECT_EQ(rate.bytes_per_second(), std::nullopt) << "too short a span to tell";
  // 10 kB/s for three seconds, then 1 kB/s: after another three seconds of
  // samples the early speed has left the window.
  std::uint64_t bytes = 4000;
  TimePoint at = start + 400ms;
  for (int i = 0; i < 26; ++i) rate.sample(at += 100ms, bytes += 1000);
  EXPECT_DOUBLE_EQ(*rate.bytes_per_second(), 10'000.0);
  for (int i = 0; i < 40; ++i) rate.sample(at += 100ms, bytes += 100);
  EXPECT_DOUBLE_EQ(*rate.bytes_per_second(), 1'000.0);
}

class StatusLineProgressTest : public ::testing::Test {
 protected:
  std::vector<std::string> writes_;
  front_end::StatusLine line_{[this](std::string_view text) { writes_.emplace_back(text); }};
  TimePoint now_{};
};

TEST_F(StatusLineProgressTest, RedrawsAtMostTenTimesASecondAndLeavesNoTrace) {
  {
    StatusLineProgress display(line_, [this] { return now_; });
    display.progress(erasing(3200));
    now_ += 2s;  // a long erase
    // A chunk every 10 ms: 100 chunks over one second.
    for (std::uint64_t done = 32; done <= 3200; done += 32) {
      display.progress(written(done, 3200));
      now_ += 10ms;
    }
    ASSERT_GE(writes_.size(), 2u);
    EXPECT_EQ(writes_[0], "\rvelk-update:   0% (0 of 3200 bytes), erasing\r");
    // The first chunk shows at once, the erase's time counts for no rate.
    EXPECT_EQ(writes_[1], "\rvelk-update:   1% (32 of 3200 bytes)        \r");
    EXPECT_EQ(writes_.size(), 2u + 9u) << "one drawing per 100 ms of chunks";
    // 0.9 s after the first drawing: 2880 more bytes at 3200 B/s.
    EXPECT_EQ(writes_.back(), "\rvelk-update:  91% (2912 of 3200 bytes), 3.1 KiB/s, 0:01 left\r");
  }
  // Destroyed: the line is cleared, the cursor back at its start.
  EXPECT_EQ(writes_.back(), "\r" + std::string(60, ' ') + "\r");
}

}  // namespace
}  // namespace update_tool
