/*
 * Turns the arguments into a StationCli and runs the station program with it; that program's
 * return value becomes the exit status.
 */
#include "bin/front-end/cli/decide_or_exit.hpp"
#include "bin/front-end/platform/process.hpp"
#include "bin/station-tool/cli/station_command_line.hpp"
#include "bin/station-tool/station_program.hpp"

int main(int argc, char** argv) {
  front_end::prepare_process();
  const station_tool::StationCli cli =
      front_end::decide_or_exit(argc, argv, station_tool::decide_station_command_line);
  return station_tool::run_station_program(cli);
}
