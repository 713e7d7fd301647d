#pragma once

// Jaro similarity of two strings of code points: 1 for equal strings, 0 when
// nothing matches. Used to spot a mistyped option name.

#include <string_view>

namespace front_end {

double jaro_similarity(std::u32string_view a, std::u32string_view b);

}  // namespace front_end
