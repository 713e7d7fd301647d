#pragma once

// The texts that show how far an update has come: the status line redrawn on
// a terminal, and the plain line written at each tenth of the image.

#include <cstdint>
#include <optional>
#include <string>

namespace update_tool {

struct StatusSnapshot {
  bool erasing = false;
  std::uint64_t acknowledged = 0;
  std::uint64_t total = 0;
  // Bytes acknowledged per second lately; absent until it can be told.
  std::optional<double> bytes_per_second;
};

// "velk-update:  40% (26240 of 65536 bytes), 10.9 KiB/s, 0:04 left", or
// "...(0 of 65536 bytes), erasing" before the first chunk. Without a rate the
// line ends after the bytes. No line feed: the line is redrawn in place.
std::string status_line_text(const StatusSnapshot& now);

// "velk-update: 40% (26214 of 65536 bytes)" and a line feed: the tenth's own
// mark of the image, so the lines of two runs of the same image are the same.
std::string tenth_line_text(unsigned tenth, std::uint64_t total);

}  // namespace update_tool
