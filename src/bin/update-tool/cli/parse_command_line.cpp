/*
 * Joins this command's decision function to the front end's shared decide-or-exit step.
 */
#include "bin/front-end/cli/decide_or_exit.hpp"
#include "bin/update-tool/cli/cli.hpp"

namespace update_tool {

Cli parse_command_line(int argc, char** argv) {
  return front_end::decide_or_exit(argc, argv, decide_command_line);
}

}  // namespace update_tool
