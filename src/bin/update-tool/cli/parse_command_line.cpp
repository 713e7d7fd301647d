#include <cstdlib>
#include <string>
#include <vector>

#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/update-tool/cli/cli.hpp"

namespace update_tool {

Cli parse_command_line(int argc, char** argv) {
  const std::vector<std::string> words = command_line_words(argc, argv);
  const OutputStyle style{colour_allowed(Stream::Out), colour_allowed(Stream::Err)};
  ParseOutcome outcome = decide_command_line(words, style);
  if (Cli* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);

  // Nothing useful can be done about a failed write here: the status must
  // stay the one the outcome names. The terminal layer writes unbuffered, so
  // nothing is left to flush.
  const ExitOutput& exit = std::get<ExitOutput>(outcome);
  (void)write_whole(exit.stream, exit.text);
  std::exit(exit.status);
}

}  // namespace update_tool
