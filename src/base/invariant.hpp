#pragma once

#include <string_view>

namespace velk_update {

// A broken internal invariant: no input can cause it. Prints a diagnostic on
// standard error and ends the process with status 101.
[[noreturn]] void invariant_failure(std::string_view what);

}  // namespace velk_update
