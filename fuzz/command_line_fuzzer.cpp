// Arbitrary argument vectors (words separated by NUL bytes, the first byte
// choosing which streams allow colour): the decision is always one of the
// defined outcomes, whatever the words hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "bin/update-tool/cli/cli.hpp"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  front_end::OutputStyle style;
  style.out_colour = (data[0] & 1) != 0;
  style.err_colour = (data[0] & 2) != 0;
  std::vector<std::string> words(1);
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(data[i]));
  }
  const auto outcome = update_tool::decide_command_line(words, style);
  if (const auto* cli = std::get_if<update_tool::Cli>(&outcome)) {
    require(!cli->binary.empty());
    // An empty PORT is accepted here; it fails when the port is opened.
  } else {
    const auto& exit = std::get<front_end::ExitOutput>(outcome);
    require(exit.status == 0 || exit.status == 2);
    require((exit.status == 0) == (exit.stream == front_end::Stream::Out));
    require(!exit.text.empty() && exit.text.back() == '\n');
  }
  return 0;
}
