#pragma once

// The progress display the operator asked for, if any, on standard error.

#include <memory>

#include "bin/update-tool/progress/progress_mode.hpp"
#include "lib/update_progress.hpp"

namespace update_tool {

// Empty for "never", and for "auto" where standard error is no terminal.
// Destroying the display takes its status line off the terminal.
std::unique_ptr<velk_update::ProgressObserver> make_progress_display(ProgressMode mode);

}  // namespace update_tool
