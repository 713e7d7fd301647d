#pragma once

// The real option a mistyped long option name was most likely meant to be.

#include <span>
#include <string_view>

#include "bin/front-end/cli/command_arguments.hpp"

namespace front_end {

// The flag of `flags` whose long name is nearest to `option_name` (without
// its dashes), when one is near enough to point at; null otherwise.
const Flag* closest_flag(std::string_view option_name, std::span<const Flag> flags);

}  // namespace front_end
