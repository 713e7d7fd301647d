#pragma once

// One session of the station after its command line was accepted: read the
// firmware once, open the record, run until stopped. Returns the exit status.

#include "bin/station-tool/cli/station_command_line.hpp"

namespace station_tool {

int run_station_program(const StationCli& cli);

}  // namespace station_tool
