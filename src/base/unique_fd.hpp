#pragma once

// A POSIX file descriptor owned alone; -1 is the empty one.

#include <unistd.h>

#include "base/unique_handle.hpp"

namespace velk_update {

struct FdTraits {
  static int invalid() { return -1; }
  // An error from close leaves nothing to do: the descriptor is gone either way.
  static void close(int fd) { (void)::close(fd); }
};

using UniqueFd = UniqueHandle<FdTraits>;

}  // namespace velk_update
