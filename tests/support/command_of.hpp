#pragma once

// What an update sends, request by request: EraseSwap is request 1, the
// `writes` WriteSwaps follow, then RequestReset and the closing Disable.

#include <cstddef>
#include <vector>

#include "sim/received_frame.hpp"

namespace velk_update::testing {

inline velk_sim::Command command_of(std::size_t request, std::size_t writes) {
  if (request == 1) return velk_sim::Command::EraseSwap;
  if (request <= writes + 1) return velk_sim::Command::WriteSwap;
  if (request == writes + 2) return velk_sim::Command::RequestReset;
  return velk_sim::Command::Disable;
}

// Every request of a whole update, in order.
inline std::vector<velk_sim::Command> update_commands(std::size_t writes) {
  std::vector<velk_sim::Command> commands;
  for (std::size_t r = 1; r <= writes + 3; ++r) commands.push_back(command_of(r, writes));
  return commands;
}

}  // namespace velk_update::testing
