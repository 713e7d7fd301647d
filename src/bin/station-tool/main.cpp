#include "bin/front-end/platform/process.hpp"
#include "bin/station-tool/cli/station_command_line.hpp"
#include "bin/station-tool/station_program.hpp"

int main(int argc, char** argv) {
  front_end::prepare_process();
  const station_tool::StationCli cli = station_tool::parse_station_command_line(argc, argv);
  return station_tool::run_station_program(cli);
}
