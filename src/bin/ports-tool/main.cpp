#include "bin/front-end/platform/process.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/ports-tool/ports_command_line.hpp"
#include "bin/ports-tool/ports_listing.hpp"
#include "serial/list_ports.hpp"

int main(int argc, char** argv) {
  update_tool::prepare_process();
  const ports_tool::PortsRequest request = ports_tool::parse_ports_command_line(argc, argv);
  const ports_tool::PortsOutcome outcome =
      ports_tool::run_ports(velk_update::list_ports(), ports_tool::system_fact_sources(), request);
  (void)update_tool::write_standard_output(outcome.out);
  if (!outcome.err.empty()) (void)update_tool::write_whole(update_tool::Stream::Err, outcome.err);
  return outcome.status;
}
