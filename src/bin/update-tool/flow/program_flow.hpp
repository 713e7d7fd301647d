#pragma once

// One run of the command after its command line was accepted: load the
// firmware image, choose the port, update, report. Returns the exit status.

#include "bin/update-tool/cli/cli.hpp"
#include "bin/update-tool/progress/progress_mode.hpp"

namespace update_tool {

int run(const Cli& cli, ProgressMode progress = ProgressMode::Never);

}  // namespace update_tool
