#pragma once

// velk-sim's command line. One table of options drives both the parsing and
// the help text, so an option cannot be accepted without being listed or
// listed under another spelling. Deciding what a command line means is kept
// apart from printing and exiting, so every outcome can be checked in-process.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/reaction.hpp"
#include "sim/received_frame.hpp"
#include "sim/sim_device.hpp"

namespace velk_sim {

// A misbehaviour asked for on the command line: for request `request`
// (counted from 1), or, when that is 0, for every request of `command`.
struct ScriptedReaction {
  std::size_t request = 0;
  Command command = Command::Other;
  Reaction reaction;
};

struct SimCommandLine {
  Options options;                       // the device's, with velk-sim's own defaults
  std::vector<ScriptedReaction> script;  // in the order given
  std::string region_path;               // empty: the region is not written
  std::string log_path;                  // empty: requests are not logged
  std::string received_path;             // empty: received bytes are not written
};

// Help or a rejected command line: the text and the status to exit with.
// Help (status 0) goes to standard output, a rejection (status 2) to standard
// error.
struct SimExit {
  std::string text;
  int status = 0;
};

// `args` are the words after the program's name.
std::variant<SimCommandLine, SimExit> parse_sim_command_line(
    std::span<const std::string_view> args);

// The whole of what --help prints.
std::string sim_help();

}  // namespace velk_sim
