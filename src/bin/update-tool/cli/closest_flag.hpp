#pragma once

// The real option a mistyped long option name was most likely meant to be.

#include <string_view>

#include "bin/update-tool/cli/command.hpp"

namespace update_tool {

// The flag whose long name is nearest to `option_name` (without its dashes),
// when one is near enough to point at; null otherwise.
const Flag* closest_flag(std::string_view option_name);

}  // namespace update_tool
