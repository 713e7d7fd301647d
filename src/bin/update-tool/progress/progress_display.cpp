/*
 * Turns the chosen progress mode into an observer that draws on standard error, or null when
 * nothing is to be shown.
 */
#include "bin/update-tool/progress/progress_display.hpp"

#include <chrono>
#include <string_view>

#include "bin/front-end/platform/status_line.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/update-tool/progress/status_line_progress.hpp"
#include "bin/update-tool/progress/tenth_lines.hpp"

namespace update_tool {

std::unique_ptr<velk_update::ProgressObserver> make_progress_display(ProgressMode mode) {
  switch (mode) {
    case ProgressMode::Never: return nullptr;
    case ProgressMode::Lines:
      return std::make_unique<TenthLines>([](std::string_view line) {
        (void)front_end::write_whole(front_end::Stream::Err, line);
      });
    case ProgressMode::Auto:
      if (!front_end::is_terminal(front_end::Stream::Err)) return nullptr;
      // The log output writes around this same status line, so a log line does not land inside the
      // progress text.
      return std::make_unique<StatusLineProgress>(front_end::standard_error_status_line(),
                                                  [] { return std::chrono::steady_clock::now(); });
  }
  // Reached only with a value outside the enumeration.
  return nullptr;
}

}  // namespace update_tool
