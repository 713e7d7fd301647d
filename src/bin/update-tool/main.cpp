/*
 * Prepares the process, installs the logger, reads the progress mode and the command line, then
 * hands both to run, whose result is the exit status.
 */
#include "bin/front-end/platform/process.hpp"
#include "bin/update-tool/cli/cli.hpp"
#include "bin/update-tool/flow/program_flow.hpp"
#include "bin/update-tool/log/log_output.hpp"
#include "bin/update-tool/progress/progress_mode.hpp"

int main(int argc, char** argv) {
  front_end::prepare_process();
  update_tool::install_log_output();
  // Its warning follows those of the log filter.
  const update_tool::ProgressMode progress = update_tool::progress_mode_from_environment();
  const update_tool::Cli cli = update_tool::parse_command_line(argc, argv);
  return update_tool::run(cli, progress);
}
