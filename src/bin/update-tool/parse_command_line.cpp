#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bin/update-tool/cli.hpp"
#include "bin/update-tool/terminal.hpp"

namespace update_tool {

Cli parse_command_line(int argc, char** argv) {
  const std::vector<std::string> words(argv, argv + argc);
  const OutputStyle style{colour_allowed(Stream::Out), colour_allowed(Stream::Err)};
  ParseOutcome outcome = decide_command_line(words, style);
  if (Cli* cli = std::get_if<Cli>(&outcome)) return std::move(*cli);

  // Nothing useful can be done about a failed write here: the status must
  // stay the one the outcome names.
  const ExitOutput& exit = std::get<ExitOutput>(outcome);
  std::FILE* stream = exit.stream == Stream::Out ? stdout : stderr;
  (void)std::fwrite(exit.text.data(), 1, exit.text.size(), stream);
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  std::exit(exit.status);
}

}  // namespace update_tool
