#pragma once

// The end of every program's command line: the process's own words decided
// with the styles its terminals allow, and help, the version line or a
// rejection written and the process ended with its status.

#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bin/front-end/cli/exit_output.hpp"
#include "bin/front-end/cli/output_style.hpp"
#include "bin/front-end/platform/os_strings.hpp"

namespace front_end {

// Writes the text to its stream and ends the process with its status. The
// status stays the one the output names, whatever the write gives: nothing
// useful can be done about a failed write here, and the terminal layer writes
// unbuffered, so nothing is left to flush.
[[noreturn]] void exit_with(const ExitOutput& exit);

// Whether each standard stream may be styled, as this process's terminals
// allow.
OutputStyle terminal_output_style();

// `decide` applied to `main`'s arguments: returns what it decides, or ends the
// process with its help, version line or rejection.
template <typename Decided>
Decided decide_or_exit(int argc, char** argv,
                       std::variant<Decided, ExitOutput> (*decide)(std::span<const std::string>,
                                                                   const OutputStyle&)) {
  const std::vector<std::string> words = command_line_words(argc, argv);
  std::variant<Decided, ExitOutput> decided = decide(words, terminal_output_style());
  if (Decided* value = std::get_if<Decided>(&decided)) return std::move(*value);
  exit_with(std::get<ExitOutput>(decided));
}

}  // namespace front_end
