#pragma once

namespace update_tool {

// Installs the process's logger, writing to standard error, with its filter
// and colour style taken from the environment.
void install_log_output();

}  // namespace update_tool
