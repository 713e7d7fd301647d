#include "bin/update-tool/progress/progress_text.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "bin/update-tool/progress/progress_mode.hpp"

namespace update_tool {
namespace {

TEST(ProgressText, StatusLineForEachState) {
  const std::optional<double> unknown;
  const struct {
    StatusSnapshot now;
    std::string expected;
  } cases[] = {
      {{true, 0, 65536, unknown}, "velk-update:   0% (0 of 65536 bytes), erasing"},
      // The rate is not known before the first samples span half a second.
      {{false, 32, 65536, unknown}, "velk-update:   0% (32 of 65536 bytes)"},
      {{false, 26240, 65536, 11'161.6},
       "velk-update:  40% (26240 of 65536 bytes), 10.9 KiB/s, 0:04 left"},
      // Rounded down: 100 only once the last byte is in; the time left rounded up.
      {{false, 65535, 65536, 11'000.0},
       "velk-update:  99% (65535 of 65536 bytes), 10.7 KiB/s, 0:01 left"},
      {{false, 65536, 65536, 11'000.0},
       "velk-update: 100% (65536 of 65536 bytes), 10.7 KiB/s, 0:00 left"},
      // A slow device: bytes per second, and hours once there are any.
      {{false, 1024, 4'194'304, 900.0},
       "velk-update:   0% (1024 of 4194304 bytes), 900 B/s, 1:17:40 left"},
      {{false, 2'097'152, 4'194'304, 8'192.0},
       "velk-update:  50% (2097152 of 4194304 bytes), 8.0 KiB/s, 4:16 left"},
      {{false, 1'048'576, 4'294'967'296, 3.5 * 1024 * 1024},
       "velk-update:   0% (1048576 of 4294967296 bytes), 3.5 MiB/s, 19:30 left"},
      // Slower than a byte a second is no rate worth showing.
      {{false, 32, 65536, 0.5}, "velk-update:   0% (32 of 65536 bytes)"},
      // An empty image is all there from the start.
      {{true, 0, 0, unknown}, "velk-update: 100% (0 of 0 bytes), erasing"},
  };
  for (const auto& c : cases) EXPECT_EQ(status_line_text(c.now), c.expected);
}

TEST(ProgressText, TenthLineNamesTheTenthsOwnMark) {
  EXPECT_EQ(tenth_line_text(4, 65536), "velk-update: 40% (26214 of 65536 bytes)\n");
  EXPECT_EQ(tenth_line_text(10, 65536), "velk-update: 100% (65536 of 65536 bytes)\n");
  EXPECT_EQ(tenth_line_text(1, 5), "velk-update: 10% (0 of 5 bytes)\n");
  EXPECT_EQ(tenth_line_text(9, 4'294'967'296),
            "velk-update: 90% (3865470566 of 4294967296 bytes)\n");
}

TEST(ProgressMode, OnlyTheThreeExactWordsAreUnderstood) {
  const struct {
    std::optional<std::string> value;
    ProgressMode mode;
    std::string warning;
  } cases[] = {
      {std::nullopt, ProgressMode::Never, ""},
      {"", ProgressMode::Never, ""},
      {"never", ProgressMode::Never, ""},
      {"auto", ProgressMode::Auto, ""},
      {"lines", ProgressMode::Lines, ""},
      {"Lines", ProgressMode::Never, "warning: invalid VELK_PROGRESS value 'Lines', ignoring it\n"},
      {"auto ", ProgressMode::Never, "warning: invalid VELK_PROGRESS value 'auto ', ignoring it\n"},
      {"xyz", ProgressMode::Never, "warning: invalid VELK_PROGRESS value 'xyz', ignoring it\n"},
  };
  for (const auto& c : cases) {
    const ProgressChoice choice = parse_progress_mode(c.value);
    EXPECT_EQ(choice.mode, c.mode) << c.value.value_or("(unset)");
    EXPECT_EQ(choice.warning, c.warning);
  }
}

}  // namespace
}  // namespace update_tool
