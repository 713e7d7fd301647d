#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <limits>

#include "bin/update-tool/process.hpp"

namespace update_tool {

void prepare_process() {
  // Writes to a pipe whose reader has gone fail with an error here; there is
  // no signal to turn off.
}

bool write_standard_output(std::string_view text) {
  std::fflush(stdout);
  // The handle, not the C stream: the line ends in a single line feed, with no
  // carriage return added by text-mode translation.
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
  while (!text.empty()) {
    const DWORD ask = text.size() > std::numeric_limits<DWORD>::max()
                          ? std::numeric_limits<DWORD>::max()
                          : static_cast<DWORD>(text.size());
    DWORD written = 0;
    if (!WriteFile(out, text.data(), ask, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

}  // namespace update_tool
