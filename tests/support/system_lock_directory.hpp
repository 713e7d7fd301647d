#pragma once

// Lock files as the tests meet them: the lock directory serial programs share
// on this machine, and a lock's text as minicom writes it.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "serial/uucp_lock.hpp"

namespace velk_update::testing {

// The first of /run/lock and /var/lock that exists, if the tests may write it.
inline std::optional<std::filesystem::path> system_lock_directory() {
  for (const auto& dir : UucpLock::system_directories()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) continue;
    if (::access(dir.c_str(), W_OK) != 0) return std::nullopt;
    return dir;
  }
  return std::nullopt;
}

// The PID right-aligned in ten characters, then a line feed.
inline std::string lock_text(long pid) {
  char text[32];
  std::snprintf(text, sizeof text, "%10ld\n", pid);
  return text;
}

}  // namespace velk_update::testing
