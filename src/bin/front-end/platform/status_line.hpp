#pragma once

// One line at the foot of a terminal, redrawn in place. Whatever else goes to
// the same stream passes through write_around and never lands inside the
// line: the line is cleared, the text written, the line drawn again below it.
//
// Each draw reads the terminal's width, so a window made narrower mid-run
// never gets a line it would wrap. The cursor is left at the start of the
// line: a terminal that rewraps its lines when it is resized (tmux, VTE,
// Windows Terminal) keeps the line's start on the cursor's row, and the pieces
// it wrapped onto the rows below are erased with the next draw. A terminal
// that takes erase sequences is cleared with them (ESC [ K for the line, ESC
// [ J when the line may have been wrapped onto the rows below); any other is
// cleared with spaces, never more of them than the terminal is wide.

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace front_end {

class StatusLine {
 public:
  using Write = std::function<void(std::string_view text)>;
  // The terminal's width in columns, absent when it cannot be told.
  using Columns = std::function<std::optional<std::size_t>()>;

  // `erase_sequences`: the terminal takes ESC [ K and ESC [ J.
  explicit StatusLine(Write write, Columns columns = {}, bool erase_sequences = false);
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
  // Appends to buffer_ what erases the line drawn last from column `from` on,
  // for a terminal now `columns` wide; the cursor is at `from`.
  void append_erase(std::size_t from, std::optional<std::size_t> columns);
  void draw_locked(std::string_view text);
  void clear_locked();

  std::mutex mutex_;
  const Write write_;
  const Columns columns_;
  const bool erase_sequences_;
  std::string shown_;      // the text as asked for; empty when nothing is shown
  std::size_t drawn_ = 0;  // the columns the last draw wrote
  std::string buffer_;
};

// Standard error's line, shared by the progress display and the log output.
StatusLine& standard_error_status_line();

}  // namespace front_end
