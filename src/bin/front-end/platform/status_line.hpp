#pragma once

// One line at the foot of a terminal, redrawn in place with a carriage return
// and spaces (no control sequences, so every console shows it the same way).
// Whatever else goes to the same stream passes through write_around and never
// lands inside the line: the line is cleared, the text written, the line
// drawn again below it.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace update_tool {

class StatusLine {
 public:
  using Write = std::function<void(std::string_view text)>;
  // The terminal's width in columns, absent when it cannot be told.
  using Columns = std::function<std::optional<std::size_t>()>;

  explicit StatusLine(Write write, Columns columns = {});
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  // Draws `text` (one line, no line feed) over what the line showed. Text
  // wider than the terminal is cut short: a line that wrapped could no longer
  // be drawn over.
  void show(std::string_view text);
  // Clears the line and leaves the cursor at its start, as if it had never
  // been drawn. Nothing is written when nothing is shown.
  void remove();
  // Runs `write_text`, which writes whole lines to the same stream, with the
  // line out of the way. With nothing shown it only runs it.
  void write_around(const std::function<void()>& write_text);

 private:
  void clear_locked();

  std::mutex mutex_;
  const Write write_;
  const Columns columns_;
  std::string shown_;  // empty when nothing is shown
  std::string buffer_;
};

// Standard error's line, shared by the progress display and the log output.
StatusLine& standard_error_status_line();

}  // namespace update_tool
