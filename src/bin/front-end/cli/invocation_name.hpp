#pragma once

// The name a program was run by, as its usage lines and help screen show it.

#include <span>
#include <string>
#include <string_view>

namespace update_tool {

// The last path component of the first word, when it is a usable name (valid
// UTF-8, not "." or ".."); `fallback` otherwise.
std::string invocation_name(std::span<const std::string> words, std::string_view fallback);

}  // namespace update_tool
