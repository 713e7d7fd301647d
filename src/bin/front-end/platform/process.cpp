#include "bin/front-end/platform/process.hpp"

#include <cstdio>

#include "bin/front-end/platform/terminal.hpp"

namespace front_end {

bool write_standard_output(std::string_view text) {
  // Anything a library left in the C stream goes first.
  std::fflush(stdout);
  return write_whole(Stream::Out, text);
}

}  // namespace front_end
