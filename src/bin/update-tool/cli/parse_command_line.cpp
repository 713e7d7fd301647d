#include <cstdlib>
#include <string>
#include <vector>

#include "bin/front-end/platform/os_strings.hpp"
#include "bin/front-end/platform/terminal.hpp"
#include "bin/update-tool/cli/cli.hpp"

namespace update_tool {

Cli parse_command_line(int argc, char** argv) {
  const std::vector<std::string> words = front_end::command_line_words(argc, argv);
  const front_end::OutputStyle style{front_end::colour_allowed(front_end::Stream::Out),
                                     front_end::colour_allowed(front_end::Stream::Err)};
  ParseOutcome outcome = decide_command_line(words, style);
  if (Cli* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);

  // Nothing useful can be done about a failed write here: the status must
  // stay the one the outcome names. The terminal layer writes unbuffered, so
  // nothing is left to flush.
  const front_end::ExitOutput& exit = std::get<front_end::ExitOutput>(outcome);
  (void)front_end::write_whole(exit.stream, exit.text);
  std::exit(exit.status);
}

}  // namespace update_tool
