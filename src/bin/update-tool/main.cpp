#include "bin/update-tool/cli/cli.hpp"
#include "bin/update-tool/flow/program_flow.hpp"
#include "bin/update-tool/log/log_output.hpp"
#include "bin/update-tool/platform/process.hpp"

int main(int argc, char** argv) {
  update_tool::prepare_process();
  update_tool::install_log_output();
  const update_tool::Cli cli = update_tool::parse_command_line(argc, argv);
  return update_tool::run(cli);
}
