#include "bin/front-end/platform/status_line.hpp"

#include <utility>

#include "bin/front-end/platform/terminal.hpp"

namespace update_tool {

StatusLine::StatusLine(Write write, Columns columns)
    : write_(std::move(write)), columns_(std::move(columns)) {}

void StatusLine::show(std::string_view text) {
  if (columns_) {
    // The last column is left free: writing into it makes some terminals
    // wrap at once.
    if (const std::optional<std::size_t> columns = columns_(); columns && *columns > 1) {
      text = text.substr(0, *columns - 1);
    }
  }
  std::lock_guard lock(mutex_);
  buffer_.assign(1, '\r');
  buffer_ += text;
  // Spaces over what a longer text before left behind.
  if (shown_.size() > text.size()) buffer_.append(shown_.size() - text.size(), ' ');
  write_(buffer_);
  shown_.assign(text);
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
  write_(shown);
  shown_ = shown;
}

void StatusLine::clear_locked() {
  if (shown_.empty()) return;
  buffer_.assign(1, '\r');
  buffer_.append(shown_.size(), ' ');
  buffer_ += '\r';
  write_(buffer_);
  shown_.clear();
}

StatusLine& standard_error_status_line() {
  static StatusLine line([](std::string_view text) { (void)write_whole(Stream::Err, text); },
                         [] { return terminal_columns(Stream::Err); });
  return line;
}

}  // namespace update_tool
