#include "bin/update-tool/cli.hpp"
#include "bin/update-tool/log_output.hpp"
#include "bin/update-tool/process.hpp"
#include "bin/update-tool/program_flow.hpp"

int main(int argc, char** argv) {
  update_tool::prepare_process();
  update_tool::install_log_output();
  const update_tool::Cli cli = update_tool::parse_command_line(argc, argv);
  return update_tool::run(cli);
}
