#pragma once

// A program of a cross build cannot be started directly where its tests run:
// ctest starts the test programs under the build's emulator, and a test that
// starts a built program (velk-update, velk-sim) itself goes through the same
// one. Built for this machine, the program starts as it is.

#include <string>
#include <vector>

namespace velk_update::testing {

struct TargetCommand {
  std::string path;               // what to execute
  std::vector<std::string> argv;  // its argument vector, argv[0] first
};

// The command that starts `program` with `args`, seen by the program as
// invoked under the name `argv0`.
inline TargetCommand target_command(const std::string& program, const std::string& argv0,
                                    const std::vector<std::string>& args) {
  TargetCommand command;
#ifdef VELK_TEST_EMULATOR
  // qemu's user-mode emulator: -0 sets the argv[0] the program sees.
  command.path = VELK_TEST_EMULATOR;
  command.argv = {command.path, "-0", argv0, program};
#else
  command.path = program;
  command.argv = {argv0};
#endif
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  return command;
}

}  // namespace velk_update::testing
