/*
 * Reports a broken invariant after flushing standard output, then exits without running
 * destructors or atexit handlers.
 */
#include "base/invariant.hpp"

#include <cstdio>
#include <cstdlib>

namespace velk_update {

void invariant_failure(std::string_view what) {
  std::fflush(stdout);
  std::fprintf(stderr, "internal error: %.*s\n", static_cast<int>(what.size()), what.data());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace velk_update
