#pragma once

// One run of the command after its command line was accepted: load the
// firmware image, choose the port, update, report. Returns the exit status.

#include "bin/update-tool/cli/cli.hpp"

namespace update_tool {

int run(const Cli& cli);

}  // namespace update_tool
