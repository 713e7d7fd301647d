#pragma once

// The name a program was run by, as its usage lines and help screen show it.

#include <span>
#include <string>
#include <string_view>

namespace front_end {

// The last path component of the first word, when it is a usable name (valid
// UTF-8, not "." or ".."); `fallback` otherwise.
std::string invocation_name(std::span<const std::string> words, std::string_view fallback);

}  // namespace front_end
