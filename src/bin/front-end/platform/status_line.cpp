#include "bin/front-end/platform/status_line.hpp"

#include <algorithm>
#include <utility>

#include "bin/front-end/platform/terminal.hpp"

namespace front_end {

StatusLine::StatusLine(Write write, Columns columns, bool erase_sequences)
    : write_(std::move(write)), columns_(std::move(columns)), erase_sequences_(erase_sequences) {}

void StatusLine::show(std::string_view text) {
  std::lock_guard lock(mutex_);
  shown_.assign(text);
  draw_locked(text);
}

void StatusLine::remove() {
  std::lock_guard lock(mutex_);
  clear_locked();
}

void StatusLine::write_around(const std::function<void()>& write_text) {
  std::lock_guard lock(mutex_);
  if (shown_.empty()) {
    write_text();
    return;
  }
  const std::string shown = shown_;
  clear_locked();
  write_text();
  shown_ = shown;
  draw_locked(shown_);
}

void StatusLine::append_erase(std::size_t from, std::optional<std::size_t> columns) {
  if (drawn_ <= from) return;
  if (erase_sequences_) {
    // A line as wide as the terminal is now may have been rewrapped onto the
    // rows below the cursor: those go too. Nothing of the program's is below
    // the line.
    buffer_ += columns && drawn_ >= *columns ? "\x1b[J" : "\x1b[K";
    return;
  }
  // Spaces past the terminal's edge would wrap onto a new row.
  std::size_t end = drawn_;
  if (columns && *columns > 1) end = std::min(end, *columns - 1);
  if (end > from) buffer_.append(end - from, ' ');
}

void StatusLine::draw_locked(std::string_view text) {
  const std::optional<std::size_t> columns = columns_ ? columns_() : std::nullopt;
  // The last column is left free: writing into it makes some terminals wrap
  // at once.
  if (columns && *columns > 1) text = text.substr(0, *columns - 1);
  buffer_.assign(1, '\r');
  buffer_ += text;
  // Whatever a longer line before left behind.
  if (drawn_ > text.size()) append_erase(text.size(), columns);
  // Back to the line's start, where a rewrapping resize keeps it in reach.
  buffer_ += '\r';
  write_(buffer_);
  drawn_ = text.size();
}

void StatusLine::clear_locked() {
  if (shown_.empty()) return;
  const std::optional<std::size_t> columns = columns_ ? columns_() : std::nullopt;
  buffer_.assign(1, '\r');
  append_erase(0, columns);
  if (!erase_sequences_) buffer_ += '\r';
  write_(buffer_);
  shown_.clear();
  drawn_ = 0;
}

StatusLine& standard_error_status_line() {
  static StatusLine line([](std::string_view text) { (void)write_whole(Stream::Err, text); },
                         [] { return terminal_columns(Stream::Err); },
                         takes_erase_sequences(Stream::Err));
  return line;
}

}  // namespace front_end
