/*
 * Runs the listing from start to exit status. The request is settled before the ports are listed,
 * and standard output is written before any error text. A failed write does not change the status
 * returned.
 */
#include "bin/front-end/cli/decide_or_exit.hpp"
#include "bin/front-end/platform/process.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/ports-tool/ports_command_line.hpp"
#include "bin/ports-tool/ports_listing.hpp"
#include "serial/list_ports.hpp"

int main(int argc, char** argv) {
  front_end::prepare_process();
  const ports_tool::PortsRequest request =
      front_end::decide_or_exit(argc, argv, ports_tool::decide_ports_command_line);
  const ports_tool::PortsOutcome outcome =
      ports_tool::run_ports(velk_update::list_ports(), ports_tool::system_fact_sources(), request);
  (void)front_end::write_standard_output(outcome.out);
  if (!outcome.err.empty()) (void)front_end::write_whole(front_end::Stream::Err, outcome.err);
  return outcome.status;
}
