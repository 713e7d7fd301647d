#pragma once

// The lock directory serial programs share on this machine, if the tests may
// write it: the first of /run/lock and /var/lock that exists.

#include <unistd.h>

#include <filesystem>
#include <optional>

#include "serial/uucp_lock.hpp"

namespace velk_update::testing {

inline std::optional<std::filesystem::path> system_lock_directory() {
  for (const auto& dir : UucpLock::system_directories()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    if (::access(dir.c_str(), W_OK) != 0) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

}  // namespace velk_update::testing
